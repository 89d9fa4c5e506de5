/*
 * Fetches the update manifest and bundle over HTTP and keeps the bundle in a temporary file
 * without a name. A download reaches the file through IntoBundle, which appends each chunk and
 * then reports it. Transport faults are narrowed to the two the updater tells apart, too large and
 * failed.
 */
#include "desktop/src/update/host.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/support/try.hpp"
#include "net/transport.hpp"

namespace zev::update {
namespace {

using OnChunk = std::function<void(std::uint64_t, std::optional<std::uint64_t>)>;

// A download's bytes go into its bundle as they come.
class IntoBundle final : public net::DownloadSink {
public:
    // Holds references only, so the bundle and the callback must outlive the download that uses
    // this sink.
    IntoBundle(Bundle& bundle, const OnChunk& on_chunk) : bundle_(bundle), on_chunk_(on_chunk) {}
    bool take(std::string_view bytes, std::optional<std::uint64_t> stated) override {
        // Returning false reports a failed write. The callback runs after the write, so the
        // progress it hears counts only bytes that are in the file.
        if (!bundle_.append(bytes)) return false;
        if (on_chunk_) on_chunk_(bytes.size(), stated);
        return true;
    }

private:
    Bundle& bundle_;
    const OnChunk& on_chunk_;
};

HostFault fault_of(net::ExchangeFault fault) {
    return fault == net::ExchangeFault::too_large ? HostFault::too_large : HostFault::failed;
}

// The manifest on the transport's short client, read whole up to its small
// limit; the bundle on its upload client, streamed.
class HttpHost final : public UpdateHost {
public:
    // A transport that cannot be made does not fail here. The error stays in transport_, and each
    // later call answers failed.
    HttpHost(provider::HeaderPairs headers, HostLimits limits)
        : headers_(std::move(headers)),
          transport_(net::Transport::make(
              "", net::TransportLimits{limits.check_total, limits.download_total, manifest_max_bytes})) {}

    std::expected<Reply, HostFault> get(const std::string& url) override {
        if (!transport_) return std::unexpected(HostFault::failed);
        auto answer = transport_->perform(true, url, headers_, "");
        if (!answer) return std::unexpected(fault_of(answer.error()));
        // The status is handed on unjudged: a 404 is a Reply, not a fault.
        return Reply{answer->status, std::move(answer->body)};
    }

    std::expected<void, HostFault> download(const std::string& url, std::uint64_t size, Bundle& into,
                                            const OnChunk& on_chunk) override {
        if (!transport_) return std::unexpected(HostFault::failed);
        IntoBundle sink(into, on_chunk);
        // Passes the bytes still lacking: for a stated size of 1000 and an empty bundle, 1000.
        auto got = transport_->download(url, headers_, size - into.size(), sink);
        if (!got) return std::unexpected(fault_of(got.error()));
        // A body that falls short of the stated size is a failure.
        if (into.size() != size) return std::unexpected(HostFault::failed);
        return {};
    }

private:
    provider::HeaderPairs headers_;
    std::expected<net::Transport, std::string> transport_;
};

}  // namespace

std::optional<std::vector<std::pair<std::string, std::string>>> updater_headers(std::string_view user_agent) {
    for (char c : user_agent) {
        // Where char is signed, a byte such as 0xC3 reads as -61 and would pass for a control
        // character below 32.
        auto byte = static_cast<unsigned char>(c);
        // One control byte other than a tab, a line break for example, refuses the whole header
        // list.
        if ((byte < 32 && byte != '\t') || byte == 127) return std::nullopt;
    }
    return std::vector<std::pair<std::string, std::string>>{{"User-Agent", std::string(user_agent)}};
}

std::string message(HostFault fault) {
    if (fault == HostFault::too_large) return "the update host's reply ran past the size it may have and was cut off";
    return "the update host did not answer";
}

std::shared_ptr<Bundle> Bundle::make(const std::filesystem::path& dir) {
    // An unnamed file where the file system offers one; else a named one
    // unlinked at once.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Not every file system supports O_TMPFILE, so any failure of the first open leads to the
    // named file.
    if (fd < 0) {
        std::string pattern = (dir / ".zev-bundle-XXXXXX").string();
        // Replaces the X's in pattern with the name it chose, which the unlink then uses.
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return nullptr;
        ::unlink(pattern.c_str());
    }
    // Without a name, the file's space is given back when the descriptor closes, even if the
    // process dies.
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

// Writes at size_ and moves it on by what was really written: if 60 of 100 bytes go in, the next
// turn writes the other 40 after them. On failure, the bytes already written stay counted.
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
    // Zero means the end of the bundle or an empty span; an error is nullopt.
    if (offset >= size_ || into.empty()) return 0;
    // Near the end the request shrinks: with 1000 bytes held, reading 64 at offset 990 asks for
    // 10. A read may still return fewer than asked, so callers go by the count.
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

}  // namespace zev::update
