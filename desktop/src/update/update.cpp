#include "desktop/src/update/update.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <charconv>
#include <system_error>

#include "desktop/src/update/minisign.hpp"
#include "store/fs/files.hpp"
#include "core/support/try.hpp"

namespace zev::update {
namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;
};

std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<Version> parse_version(std::string_view text) {
    if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
    Version v;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        if (v.pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto first = text.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = text.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    auto a = number(text.substr(0, first));
    auto b = number(text.substr(first + 1, second - first - 1));
    auto c = number(text.substr(second + 1));
    if (!a || !b || !c) return std::nullopt;
    v.major = *a;
    v.minor = *b;
    v.patch = *c;
    return v;
}

// Pre-release identifiers compared by their dot-separated parts: numbers
// numerically and below words, words byte for byte, a shorter run first.
int compare_pre(std::string_view a, std::string_view b) {
    while (true) {
        if (a.empty() && b.empty()) return 0;
        if (a.empty()) return -1;
        if (b.empty()) return 1;
        auto ea = a.find('.'), eb = b.find('.');
        auto pa = a.substr(0, ea), pb = b.substr(0, eb);
        auto na = number(pa), nb = number(pb);
        int c = 0;
        if (na && nb)
            c = *na < *nb ? -1 : (*na > *nb ? 1 : 0);
        else if (na)
            c = -1;
        else if (nb)
            c = 1;
        else
            c = pa.compare(pb) < 0 ? -1 : (pa.compare(pb) > 0 ? 1 : 0);
        if (c != 0) return c;
        a = ea == std::string_view::npos ? std::string_view{} : a.substr(ea + 1);
        b = eb == std::string_view::npos ? std::string_view{} : b.substr(eb + 1);
        if (a.empty() != b.empty()) return a.empty() ? -1 : 1;
    }
}

bool loopback_or_https(std::string_view url) {
    if (url.starts_with("https://")) return true;
    for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (url.starts_with(host) && (url.size() == host.size() || url[host.size()] == ':' || url[host.size()] == '/'))
            return true;
    }
    return false;
}

using OnChunk = std::function<void(std::uint64_t, std::optional<std::uint64_t>)>;

// Where a reply's body goes: into memory up to a limit, or into a bundle up
// to its stated size. Taking fewer bytes than offered ends the exchange.
struct Sink {
    CURL* handle = nullptr;
    std::string body;
    std::size_t max = 0;
    Bundle* bundle = nullptr;
    std::uint64_t size = 0;
    const OnChunk* on_chunk = nullptr;
    bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t length = size * count;
    if (!sink->bundle) {
        if (length > sink->max - sink->body.size()) {
            sink->too_large = true;
            return 0;
        }
        sink->body.append(data, length);
        return length;
    }
    // A download is written only from a 2xx answer; an error's body is
    // not read at all.
    long status = 0;
    curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return 0;
    if (length > sink->size - sink->bundle->size()) {
        sink->too_large = true;
        return 0;
    }
    if (!sink->bundle->append(std::string_view(data, length))) return 0;
    if (sink->on_chunk && *sink->on_chunk) {
        curl_off_t stated = -1;
        curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated);
        std::optional<std::uint64_t> total;
        if (stated >= 0) total = static_cast<std::uint64_t>(stated);
        (*sink->on_chunk)(length, total);
    }
    return length;
}

class HttpHost final : public UpdateHost {
public:
    HttpHost(std::vector<std::pair<std::string, std::string>> headers, HostLimits limits)
        : headers_(std::move(headers)), limits_(limits) {}

    std::expected<Reply, HostFault> get(const std::string& url) override {
        Sink sink;
        sink.max = manifest_max_bytes;
        auto status = ZEV_TRY(exchange(url, sink, limits_.check_total));
        return Reply{status, std::move(sink.body)};
    }

    std::expected<void, HostFault> download(const std::string& url, std::uint64_t size, Bundle& into,
                                            const OnChunk& on_chunk) override {
        Sink sink;
        sink.bundle = &into;
        sink.size = size;
        sink.on_chunk = &on_chunk;
        auto status = ZEV_TRY(exchange(url, sink, limits_.download_total));
        if (status < 200 || status > 299 || into.size() != size) return std::unexpected(HostFault::failed);
        return {};
    }

private:
    std::expected<std::uint16_t, HostFault> exchange(const std::string& url, Sink& sink,
                                                     std::chrono::milliseconds total) {
        if (!loopback_or_https(url)) return std::unexpected(HostFault::failed);
        CURL* handle = curl_easy_init();
        if (!handle) return std::unexpected(HostFault::failed);
        curl_slist* list = nullptr;
        for (const auto& [name, value] : headers_) list = curl_slist_append(list, (name + ": " + value).c_str());
        sink.handle = handle;
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 30'000L);
        // A stalled download ends after a minute below 1 byte a second.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
        // A server that keeps dripping bytes ends at the request's whole time.
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
        CURLcode code = curl_easy_perform(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(list);
        curl_easy_cleanup(handle);
        if (sink.too_large) return std::unexpected(HostFault::too_large);
        // A body that breaks off before its stated length is a failure.
        if (code != CURLE_OK) return std::unexpected(HostFault::failed);
        return static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
    }

    std::vector<std::pair<std::string, std::string>> headers_;
    HostLimits limits_;
};

// The archive read from its bundle file, a block at a time.
struct BundleReading {
    const Bundle* bundle = nullptr;
    std::uint64_t offset = 0;
    std::vector<char> block = std::vector<char>(std::size_t{64} * 1024);
};

la_ssize_t read_bundle(archive* reader, void* user, const void** buffer) {
    auto* reading = static_cast<BundleReading*>(user);
    auto got = reading->bundle->read_at(reading->offset, std::span<char>(reading->block));
    if (!got) {
        archive_set_error(reader, EIO, "the bundle could not be read");
        return -1;
    }
    reading->offset += *got;
    *buffer = reading->block.data();
    return static_cast<la_ssize_t>(*got);
}

// Puts the archive's entry named `name` at its top in place of `program`,
// through `temporary`, with the store's atomic write: written and synced
// beside the program, renamed over it once the rest of the archive has read
// whole, the folder synced after. False when the archive does not read whole,
// holds no such regular file, or any step of the write failed; a failure
// before the rename leaves the old program as it was.
bool unpack_over(const Bundle& bundle, std::string_view name, const std::filesystem::path& program,
                 const std::filesystem::path& temporary) {
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    BundleReading reading{&bundle};
    if (archive_read_open(reader.get(), &reading, nullptr, read_bundle, nullptr) != ARCHIVE_OK) return false;
    archive_entry* entry = nullptr;
    // Only the program itself is taken; nothing else in the archive can name
    // a path here.
    const auto is_program = [&] {
        std::string_view path = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        if (path.starts_with("./")) path.remove_prefix(2);
        return path == name && archive_entry_filetype(entry) == AE_IFREG;
    };
    while (true) {
        int rc = archive_read_next_header(reader.get(), &entry);
        if (rc != ARCHIVE_OK) return false;
        if (is_program()) break;
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) return false;
    }
    const auto unreadable = [] { return std::unexpected(fs::IoError::other("the bundle could not be read")); };
    const auto fill = [&](int fd) -> fs::IoResult<void> {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        while (true) {
            int r = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (r == ARCHIVE_EOF) return {};
            if (r != ARCHIVE_OK || offset < 0) return unreadable();
            ZEV_TRY(fs::write_whole_at(fd, std::span(static_cast<const std::uint8_t*>(block), size),
                                       static_cast<std::uint64_t>(offset)));
        }
    };
    // The rest of the archive must read whole too; a second entry of the
    // program's name is passed over.
    const auto rest_reads = [&](const std::filesystem::path&) -> fs::IoResult<void> {
        while (true) {
            int rc = archive_read_next_header(reader.get(), &entry);
            if (rc == ARCHIVE_EOF) return {};
            if (rc != ARCHIVE_OK || archive_read_data_skip(reader.get()) != ARCHIVE_OK) return unreadable();
        }
    };
    const fs::AtomicWrite how{.mode = 0755, .temporary = temporary, .exclusive = true};
    return fs::atomic_write_with(program, how, fill, rest_reads).has_value();
}

}  // namespace

wire::UpdateChecking to_wire(const UpdateChecking& checking) {
    return std::visit(
        [](const auto& arm) {
            using T = std::decay_t<decltype(arm)>;
            if constexpr (std::is_same_v<T, UpdateChecking::Checks>)
                return wire::UpdateChecking::checks({.endpoint = arm.endpoint});
            else if constexpr (std::is_same_v<T, UpdateChecking::DevPinned>)
                return wire::UpdateChecking::dev_pinned();
            else if constexpr (std::is_same_v<T, UpdateChecking::DebugBuild>)
                return wire::UpdateChecking::debug_build();
            else
                return wire::UpdateChecking::no_key();
        },
        checking.value);
}

std::string message(NoEndpoint) { return "this build checks for updates and its config names no updater endpoint"; }

wire::CheckOutcome to_wire(const CheckOutcome& outcome) {
    return std::visit(
        [](const auto& arm) {
            using T = std::decay_t<decltype(arm)>;
            if constexpr (std::is_same_v<T, CheckOutcome::Available>)
                return wire::CheckOutcome::available({.version = arm.version});
            else if constexpr (std::is_same_v<T, CheckOutcome::UpToDate>)
                return wire::CheckOutcome::up_to_date();
            else
                return wire::CheckOutcome::could_not_check();
        },
        outcome.value);
}

nlohmann::ordered_json update_checked(const CheckOutcome& outcome) {
    return wire::to_json(wire::UpdateChecked{.outcome = to_wire(outcome)});
}

wire::Installed to_wire(const Installed& installed) {
    if (!installed.refused) return wire::Installed::restarting();
    return wire::Installed::refused({.detail = {.refusal = *installed.refused}});
}

wire::UpdateStep to_wire(const UpdateStep& step) {
    if (const auto* d = std::get_if<UpdateStep::Downloading>(&step.value)) {
        // A download's size is far below 2^63 bytes.
        return wire::UpdateStep::downloading(
            {.downloaded = static_cast<std::int64_t>(d->downloaded),
             .total = d->total ? std::optional(static_cast<std::int64_t>(*d->total)) : std::nullopt});
    }
    return wire::UpdateStep::installing();
}

nlohmann::ordered_json update_progress(const UpdateStep& step) {
    return wire::to_json(wire::UpdateProgress{.step = to_wire(step)});
}

std::string machine_architecture() {
    utsname name{};
    if (::uname(&name) != 0) return "x86_64";
    return name.machine;
}

std::optional<std::vector<std::pair<std::string, std::string>>> updater_headers(std::string_view user_agent) {
    for (char c : user_agent) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 32 && byte != '\t') || byte == 127) return std::nullopt;
    }
    return std::vector<std::pair<std::string, std::string>>{{"User-Agent", std::string(user_agent)}};
}

std::string message(HostFault fault) {
    if (fault == HostFault::too_large) return "the update host's reply ran past the size it may have and was cut off";
    return "the update host did not answer";
}

std::optional<SignedRelease> read_trusted_comment(std::string_view comment) {
    std::optional<std::string> file, version;
    while (true) {
        const auto tab = comment.find('\t');
        const auto field = comment.substr(0, tab);
        const auto colon = field.find(':');
        if (colon != std::string_view::npos) {
            const auto name = field.substr(0, colon);
            const auto value = std::string(field.substr(colon + 1));
            auto* slot = name == "file" ? &file : (name == "version" ? &version : nullptr);
            if (slot) {
                if (*slot) return std::nullopt;  // given twice: which one is vouched for?
                *slot = value;
            }
        }
        if (tab == std::string_view::npos) break;
        comment.remove_prefix(tab + 1);
    }
    if (!file || !version || file->empty() || version->empty()) return std::nullopt;
    return SignedRelease{std::move(*file), std::move(*version)};
}

std::string bundle_file_name(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    const auto scheme = url.find("://");
    if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    const auto slash = url.rfind('/');
    if (slash == std::string_view::npos) return {};  // the host alone names no file
    return std::string(url.substr(slash + 1));
}

bool vouches_for(const SignedRelease& signed_release, const Release& release, std::string_view current_version) {
    if (signed_release.version != release.version) return false;
    if (signed_release.file != bundle_file_name(release.url)) return false;
    return is_newer(signed_release.version, current_version) == true;
}

std::shared_ptr<Bundle> Bundle::make(const std::filesystem::path& dir) {
    // An unnamed file where the file system offers one; else a named one
    // unlinked at once.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string pattern = (dir / ".zev-bundle-XXXXXX").string();
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return nullptr;
        ::unlink(pattern.c_str());
    }
    return std::shared_ptr<Bundle>(new Bundle(fd));
}

std::shared_ptr<Bundle> Bundle::make() {
    std::error_code error;
    auto dir = std::filesystem::temp_directory_path(error);
    if (error) dir = "/tmp";
    return make(dir);
}

Bundle::~Bundle() {
    if (fd_ >= 0) ::close(fd_);
}

bool Bundle::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        size_ += static_cast<std::uint64_t>(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::size_t> Bundle::read_at(std::uint64_t offset, std::span<char> into) const {
    if (offset >= size_ || into.empty()) return 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - offset));
    while (true) {
        const ssize_t n = ::pread(fd_, into.data(), want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        return static_cast<std::size_t>(n);
    }
}

std::unique_ptr<UpdateHost> make_http_host(std::vector<std::pair<std::string, std::string>> headers,
                                           HostLimits limits) {
    return std::make_unique<HttpHost>(std::move(headers), limits);
}

std::optional<bool> is_newer(std::string_view candidate, std::string_view current) {
    auto a = parse_version(candidate);
    auto b = parse_version(current);
    if (!a || !b) return std::nullopt;
    if (a->major != b->major) return a->major > b->major;
    if (a->minor != b->minor) return a->minor > b->minor;
    if (a->patch != b->patch) return a->patch > b->patch;
    if (a->pre.empty() || b->pre.empty()) return a->pre.empty() && !b->pre.empty();
    return compare_pre(a->pre, b->pre) > 0;
}

std::optional<std::optional<Release>> read_manifest(std::string_view body, std::string_view current_version,
                                                    std::string_view architecture) {
    auto manifest = nlohmann::json::parse(body, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) return std::nullopt;
    auto version = manifest.find("version");
    if (version == manifest.end() || !version->is_string()) return std::nullopt;
    const auto text = version->get<std::string>();
    auto newer = is_newer(text, current_version);
    if (!newer) return std::nullopt;
    if (!*newer) return std::optional<Release>{};
    auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object()) return std::nullopt;
    auto platform = platforms->find("linux-" + std::string(architecture));
    if (platform == platforms->end() || !platform->is_object()) return std::nullopt;
    auto url = platform->find("url");
    auto size = platform->find("size");
    auto signature = platform->find("signature");
    if (url == platform->end() || !url->is_string() || signature == platform->end() || !signature->is_string())
        return std::nullopt;
    if (size == platform->end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0) return std::nullopt;
    return std::optional<Release>{
        Release{text, url->get<std::string>(), size->get<std::uint64_t>(), signature->get<std::string>()}};
}

BuildConditions this_build() {
    BuildConditions build;
#ifdef ZEV_DEVELOPER_PINS
    build.checks_for_updates = false;
#endif
#ifndef NDEBUG
    build.debug_assertions = true;
#endif
    return build;
}

std::expected<Updates, NoEndpoint> Updates::make(const nlohmann::json* updater, std::string_view architecture,
                                                 BuildConditions build) {
    if (!build.checks_for_updates) {
        if (build.debug_assertions) return Updates(UpdateChecking{UpdateChecking::DebugBuild{}}, "");
        return Updates(UpdateChecking{UpdateChecking::DevPinned{}}, "");
    }
    if (!updater || !updater->is_object()) return Updates(UpdateChecking{UpdateChecking::NoKey{}}, "");
    auto key = updater->find("pubkey");
    if (key == updater->end() || !key->is_string() || key->get<std::string>().empty())
        return Updates(UpdateChecking{UpdateChecking::NoKey{}}, "");
    auto endpoints = updater->find("endpoints");
    if (endpoints == updater->end() || !endpoints->is_array() || endpoints->empty() || !(*endpoints)[0].is_string())
        return std::unexpected(NoEndpoint{});
    auto endpoint = replace_all((*endpoints)[0].get<std::string>(), "{{target}}", "linux");
    endpoint = replace_all(std::move(endpoint), "{{arch}}", architecture);
    return Updates(UpdateChecking{UpdateChecking::Checks{std::move(endpoint)}}, key->get<std::string>());
}

Updates::Updates(Updates&& other) noexcept : checking_(std::move(other.checking_)), pubkey_(std::move(other.pubkey_)) {
    found_ = other.found();
    std::lock_guard lock(other.downloaded_lock_);
    downloaded_ = std::move(other.downloaded_);
    begun_.store(other.begun());
}

void Updates::keep(std::optional<Release> release) {
    std::lock_guard lock(found_lock_);
    found_ = std::move(release);
}

std::optional<Release> Updates::found() const {
    std::lock_guard lock(found_lock_);
    return found_;
}

std::shared_ptr<const Bundle> Updates::downloaded(std::string_view version) const {
    std::lock_guard lock(downloaded_lock_);
    if (downloaded_ && downloaded_->first == version) return downloaded_->second;
    return nullptr;
}

void Updates::keep_downloaded(std::optional<std::pair<std::string, std::shared_ptr<const Bundle>>> pair) {
    std::lock_guard lock(downloaded_lock_);
    downloaded_ = std::move(pair);
}

void Updates::hold_until_exit(std::shared_ptr<void> held) {
    std::lock_guard lock(held_lock_);
    held_.push_back(std::move(held));
}

namespace {

// The bundle verifies against the key, and its signature's trusted comment
// vouches for this release: an old bundle, validly signed, offered under a
// newer version or another file's name is refused.
bool signed_as_released(std::string_view pubkey, const Release& release, std::string_view current_version,
                        const Bundle& bundle) {
    // What the signature vouches for is checked before the bundle is read.
    auto told = minisign_trusted_comment(pubkey, release.signature);
    auto told_release = told ? read_trusted_comment(*told) : std::nullopt;
    if (!told_release || !vouches_for(*told_release, release, current_version)) return false;
    std::uint64_t offset = 0;
    const auto read = [&](std::span<std::uint8_t> into) -> std::optional<std::size_t> {
        auto got = bundle.read_at(offset, std::span<char>(reinterpret_cast<char*>(into.data()), into.size()));
        if (got) offset += *got;
        return got;
    };
    auto comment = minisign_signed_comment(pubkey, release.signature, read);
    if (!comment) return false;
    auto vouched = read_trusted_comment(*comment);
    return vouched && vouches_for(*vouched, release, current_version);
}

}  // namespace

CheckOutcome check(Updates& updates, UpdateHost& host, std::string_view current_version,
                   std::string_view architecture) {
    updates.mark_begun();
    const auto* checks = std::get_if<UpdateChecking::Checks>(&updates.checking().value);
    if (!checks) {
        updates.keep(std::nullopt);
        return {CheckOutcome::CouldNotCheck{}};
    }
    auto reply = host.get(checks->endpoint);
    if (!reply || (reply->status != 204 && (reply->status < 200 || reply->status > 299))) {
        updates.keep(std::nullopt);
        return {CheckOutcome::CouldNotCheck{}};
    }
    if (reply->status == 204) {
        updates.keep(std::nullopt);
        return {CheckOutcome::UpToDate{}};
    }
    auto read = read_manifest(reply->body, current_version, architecture);
    if (!read) {
        updates.keep(std::nullopt);
        return {CheckOutcome::CouldNotCheck{}};
    }
    if (!*read) {
        updates.keep(std::nullopt);
        return {CheckOutcome::UpToDate{}};
    }
    std::string version = (*read)->version;
    updates.keep(std::move(*read));
    return {CheckOutcome::Available{std::move(version)}};
}

void check_at_launch(Updates& updates, UpdateHost& host, std::string_view current_version,
                     std::string_view architecture, const std::function<void()>& wait, const Emit& emit) {
    if (!std::holds_alternative<UpdateChecking::Checks>(updates.checking().value)) return;
    if (wait) wait();
    if (updates.begun()) return;
    auto outcome = check(updates, host, current_version, architecture);
    if (std::holds_alternative<CheckOutcome::Available>(outcome.value) && emit)
        emit(wire::UpdateChecked{.outcome = to_wire(outcome)});
}

void check_on_demand(Updates& updates, UpdateHost& host, std::string_view current_version,
                     std::string_view architecture, const Emit& emit) {
    if (!std::holds_alternative<UpdateChecking::Checks>(updates.checking().value)) return;
    auto outcome = check(updates, host, current_version, architecture);
    if (emit) emit(wire::UpdateChecked{.outcome = to_wire(outcome)});
}

Installed install(Updates& updates, UpdateHost& host, std::string_view current_version, InstallGate& gate,
                  Installer& installer, const Emit& emit, const Now& now) {
    auto release = updates.found();
    if (!release) return {InstallRefusal::nothing_to_install};

    std::shared_ptr<const Bundle> bundle = updates.downloaded(release->version);
    if (!bundle) {
        std::uint64_t counter = 0;
        std::optional<std::chrono::steady_clock::time_point> last;
        auto on_chunk = [&](std::uint64_t length, std::optional<std::uint64_t> total) {
            counter += length;
            auto at = now();
            if (last && at - *last < std::chrono::milliseconds(100)) return;
            last = at;
            if (emit) emit(wire::UpdateProgress{.step = to_wire({UpdateStep::Downloading{counter, total}})});
        };
        auto file = Bundle::make();
        if (!file || !host.download(release->url, release->size, *file, on_chunk) ||
            !signed_as_released(updates.pubkey(), *release, current_version, *file))
            return {InstallRefusal::could_not_download};
        bundle = std::move(file);
    }

    gate.settle();
    auto holds = gate.hold();
    if (!holds) {
        updates.keep_downloaded(std::pair{release->version, std::move(bundle)});
        return {InstallRefusal::a_scan_is_running};
    }
    updates.keep_downloaded(std::nullopt);
    if (emit) emit(wire::UpdateProgress{.step = to_wire({UpdateStep::Installing{}})});
    if (!installer.install(*bundle)) {
        holds->reset();
        return {InstallRefusal::could_not_install};
    }
    updates.keep(std::nullopt);
    // The new program is in place: a restart that cannot start it gives the
    // machine back and says so.
    if (!installer.restart()) {
        holds->reset();
        return {InstallRefusal::could_not_install};
    }
    updates.hold_until_exit(std::move(*holds));
    return {};
}

bool ProgramInstaller::install(const Bundle& bundle) {
    const auto dir = program_.parent_path();
    const auto name = program_.filename().string();
    std::string pattern = (dir / ".zev-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return false;
    const std::filesystem::path temporary(pattern);
    // One rename puts the new program in place: the old one stays whole until
    // then, and nothing between them is ever visible under the program's name.
    // A sync that fails, before the rename or after it, is a failed install.
    const bool ok = unpack_over(bundle, name, program_, temporary / name);
    std::error_code ignored;
    std::filesystem::remove_all(temporary, ignored);
    return ok;
}

bool ProgramInstaller::restart() {
    // The start may be run after this call, by whoever keeps it.
    auto failed = std::make_shared<int>(0);
    const auto start = [exec = exec_, program = program_, arguments = arguments_, failed] {
        *failed = exec->replace(program, arguments);
    };
    if (way_out_) return way_out_(start);
    start();
    return *failed == 0;
}

namespace {

class SystemExec final : public Exec {
public:
    int replace(const std::filesystem::path& program, const std::vector<std::string>& arguments) override {
        std::vector<std::string> texts = arguments;
        std::vector<char*> argv;
        for (auto& a : texts) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        return errno != 0 ? errno : ENOEXEC;
    }
};

}  // namespace

std::shared_ptr<Exec> system_exec() { return std::make_shared<SystemExec>(); }

}  // namespace zev::update
