#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "core/json/strict.hpp"
#include "core/support/try.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "store/fs/jsonl.hpp"

namespace zev::ledger {

namespace {

std::atomic<std::uint64_t> staging_serial{0};

// The staged files this process is writing: made by `Staged::write` and
// neither put in place nor removed yet. A staged name carries the process id
// of its writer, but a later run can be given the same id (in a sandbox's own
// process numbering, or after a restart), so only this list tells this
// process's own writes from what an earlier run left.
class StagingHere {
public:
    void add(const std::filesystem::path& temp) {
        std::lock_guard guard(lock_);
        paths_.insert(temp);
    }
    void remove(const std::filesystem::path& temp) {
        std::lock_guard guard(lock_);
        paths_.erase(temp);
    }
    bool holds(const std::filesystem::path& temp) {
        std::lock_guard guard(lock_);
        return paths_.contains(temp);
    }

private:
    std::mutex lock_;
    std::set<std::filesystem::path> paths_;
};

StagingHere& staging_here_now() {
    static StagingHere here;
    return here;
}

// Names tried for one staging before giving up: each name already taken is
// a copy an earlier run left (or another program's file), never this one's.
constexpr int staging_tries = 65'536;

// The scan's source catalog, kept beside the ledger's files.
constexpr std::string_view sources_file = "sources.json";

json::Result<std::uint32_t> catalog_version(std::string_view text) {
    json::Value value = ZEV_TRY(json::parse(text));
    auto record = ZEV_TRY(json::Record::open(
        value, "Catalog", {"version", "roots", "first_folder", "sources", "equivalents", "revision"}));
    for (std::string_view field : {"roots", "first_folder", "sources", "equivalents", "revision"})
        (void)ZEV_TRY(record.required(field));
    return record.required("version", json::read_u32);
}

// Whether the scan directory holds a source catalog that reads: none when the
// file is absent; the reader's message when it will not read or is not a
// catalog of version 1.
std::expected<bool, std::string> holds_catalog(const std::filesystem::path& dir) {
    const std::filesystem::path file = dir / sources_file;
    auto text = fs::read_all_or_empty(file);
    if (!text) return std::unexpected(text.error().message());
    struct stat st{};
    if (text->empty() && ::stat(file.c_str(), &st) != 0) return false;
    auto version = catalog_version(*text);
    if (!version) return std::unexpected(version.error().message());
    if (*version != 1) return std::unexpected(std::string("unrecognized source catalog"));
    return true;
}

// "commit.jsonl" cut at LFs from `start`, the first line there counted as
// `line`: every complete line must be a row (the refusal names the line,
// counted from 1). Answers the offset after the last complete line.
std::expected<std::size_t, FrameRefusal> complete_rows(std::string_view text, std::size_t start, std::size_t line,
                                                       std::vector<LedgerRow>& out) {
    while (true) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) break;
        auto row = rows::row_from_text(text.substr(start, lf - start));
        if (!row)
            return std::unexpected(
                FrameRefusal::io(fmt::format("commit.jsonl line {}: {}", line, row.error().message())));
        out.push_back(std::move(*row));
        start = lf + 1;
        ++line;
    }
    return start;
}

// The rows of the complete lines a ledger file held when it was last read,
// with those lines' bytes. The file is only ever appended to, so a later read
// usually begins with the same bytes and parses only what came after them;
// the bytes are compared, never assumed, so any other text is parsed whole.
// Neither the bytes nor the rows change once handed out: the readings of the
// same bytes share them.
struct ParsedRows {
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const std::vector<LedgerRow>> rows;
};

class ParsedLedgers {
public:
    std::optional<ParsedRows> find(const std::filesystem::path& file) {
        std::lock_guard guard(lock_);
        for (const auto& [path, parsed] : held_)
            if (path == file) return parsed;
        return std::nullopt;
    }
    // The entry for `file`, taken out for its reader to extend in place, when
    // it is still `held`; each of its parts comes back only when the cache
    // and that reader alone hold it, else none, and it is copied. Every other
    // holder got its copy under this lock, so the counts cannot be stale on
    // the low side.
    struct Sole {
        std::shared_ptr<std::string> text;
        std::shared_ptr<std::vector<LedgerRow>> rows;
    };
    Sole take_sole(const std::filesystem::path& file, ParsedRows& held) {
        std::lock_guard guard(lock_);
        const auto entry = std::ranges::find_if(held_, [&](const auto& e) {
            return e.first == file && e.second.text == held.text && e.second.rows == held.rows;
        });
        if (entry == held_.end()) return {};
        held_.erase(entry);
        Sole sole;
        // Both made by `make_shared` of a non-const value in `rows_of`.
        if (held.text.use_count() == 1) sole.text = std::const_pointer_cast<std::string>(std::move(held.text));
        if (held.rows.use_count() == 1)
            sole.rows = std::const_pointer_cast<std::vector<LedgerRow>>(std::move(held.rows));
        return sole;
    }
    void keep(const std::filesystem::path& file, ParsedRows parsed) {
        std::lock_guard guard(lock_);
        std::erase_if(held_, [&](const auto& entry) { return entry.first == file; });
        // A few jobs' ledgers at a time: the page reads one job at once.
        if (held_.size() >= 4) held_.erase(held_.begin());
        held_.emplace_back(file, std::move(parsed));
    }

private:
    std::mutex lock_;
    std::vector<std::pair<std::filesystem::path, ParsedRows>> held_;
};

ParsedLedgers& parsed_ledgers() {
    static ParsedLedgers ledgers;
    return ledgers;
}

// The rows of `file`; an unterminated last line is kept when it reads and
// dropped when it does not. When the file begins with the bytes last read,
// only what follows them is read and parsed, and an unchanged file's rows
// are the ones already held.
std::expected<SharedRows, FrameRefusal> rows_of(const std::filesystem::path& file) {
    auto& cache = parsed_ledgers();
    std::optional<ParsedRows> held = cache.find(file);
    std::optional<std::string> after;
    if (held) {
        auto read = fs::read_after(file, *held->text);
        if (!read) return std::unexpected(FrameRefusal::io(read.error()));
        after = std::move(*read);
    }
    const bool continues = after.has_value();
    std::string whole;
    if (!continues) {
        auto read = fs::read_all_or_empty(file);
        if (!read) return std::unexpected(FrameRefusal::io(read.error()));
        whole = std::move(*read);
    }
    const std::string_view text = continues ? std::string_view(*after) : std::string_view(whole);
    const std::size_t known = continues ? held->rows->size() : 0;
    std::vector<LedgerRow> fresh;
    const std::size_t complete = ZEV_TRY(complete_rows(text, 0, known + 1, fresh));
    std::shared_ptr<const std::vector<LedgerRow>> rows;
    if (continues && complete == 0) {
        rows = held->rows;
    } else {
        // Lines were added to what the cache held: it takes them on in place
        // when nobody else holds its parts, so only the new rows and bytes are
        // copied.
        ParsedLedgers::Sole sole;
        if (continues) sole = cache.take_sole(file, *held);
        if (!sole.text) sole.text = std::make_shared<std::string>(continues ? *held->text : std::string());
        if (!sole.rows)
            sole.rows = std::make_shared<std::vector<LedgerRow>>(continues ? *held->rows : std::vector<LedgerRow>());
        sole.text->append(text.substr(0, complete));
        sole.rows->insert(sole.rows->end(), std::make_move_iterator(fresh.begin()),
                          std::make_move_iterator(fresh.end()));
        rows = sole.rows;
        cache.keep(file, ParsedRows{std::move(sole.text), std::move(sole.rows)});
    }
    if (complete < text.size()) {
        if (auto row = rows::row_from_text(text.substr(complete))) {
            std::vector<LedgerRow> with_tail;
            with_tail.reserve(rows->size() + 1);
            with_tail.assign(rows->begin(), rows->end());
            with_tail.push_back(std::move(*row));
            return SharedRows(std::move(with_tail));
        }
    }
    return SharedRows(std::move(rows));
}

// Syncs of one file or directory shared between the threads that need one.
// A sync begun after a thread's change covers that change, so a thread waits
// while a sync runs (it may have begun before the change) and then either
// finds itself covered by a later one or runs one itself: each caller returns
// only after a sync that began after its change succeeded, or with the
// failure of the one it ran.
class SharedSyncs {
public:
    fs::IoResult<void> after_change(const std::filesystem::path& target,
                                    const std::function<fs::IoResult<void>()>& sync) {
        std::unique_lock hold(lock_);
        Target& t = targets_[target];
        const std::uint64_t ticket = ++t.changes;
        while (t.covered < ticket) {
            if (t.running) {
                ended_.wait(hold);
                continue;
            }
            t.running = true;
            const std::uint64_t upto = t.changes;
            hold.unlock();
            auto synced = sync();
            hold.lock();
            t.running = false;
            if (synced && t.covered < upto) t.covered = upto;
            ended_.notify_all();
            if (!synced) return synced;
        }
        return {};
    }

private:
    struct Target {
        std::uint64_t changes = 0;  // changes announced so far
        std::uint64_t covered = 0;  // changes a finished sync began after
        bool running = false;
    };
    std::mutex lock_;
    std::condition_variable ended_;
    std::map<std::filesystem::path, Target> targets_;
};

SharedSyncs& shared_syncs() {
    static SharedSyncs syncs;
    return syncs;
}

bool digest_of_either(const LedgerRow& row, std::string_view digest) {
    return row.before.sha256 == digest || row.after.sha256 == digest;
}

std::map<std::string, VerifiedVersion> parse_versions(std::string_view text) {
    if (text.empty()) return {};
    auto read =
        json::read_document(text, [](const json::Value& v) -> json::Result<std::map<std::string, VerifiedVersion>> {
            if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
            std::map<std::string, VerifiedVersion> out;
            for (const json::Member& m : v.members()) {
                auto version = ZEV_TRY(rows::read_version(m.value));
                // The file is written in key order: each key then goes last.
                out.insert_or_assign(out.end(), m.key, std::move(version));
            }
            return out;
        });
    if (!read) return {};
    return std::move(*read);
}

// The versions file last read or kept, with its bytes: a read finding the
// same bytes again (the usual case: the file is rewritten only when a version
// was learnt, and a handle that rewrites it leaves what it wrote here) takes
// the parsed map instead of parsing it anew.
struct ParsedVersions {
    std::filesystem::path file;
    std::string text;
    std::shared_ptr<const std::map<std::string, VerifiedVersion>> versions;
};

std::mutex parsed_versions_lock;
std::shared_ptr<const ParsedVersions> parsed_versions;  // under its lock

void hold_versions(std::filesystem::path file, std::string text,
                   std::shared_ptr<const std::map<std::string, VerifiedVersion>> versions) {
    auto held =
        std::make_shared<const ParsedVersions>(ParsedVersions{std::move(file), std::move(text), std::move(versions)});
    std::lock_guard guard(parsed_versions_lock);
    parsed_versions = std::move(held);
}

// The parsed map is shared, never changed: a handle copies it before its
// first change.
std::shared_ptr<const std::map<std::string, VerifiedVersion>> read_versions(const std::filesystem::path& file) {
    using Versions = std::map<std::string, VerifiedVersion>;
    auto text = fs::read_all_or_empty(file);
    if (!text || text->empty()) return std::make_shared<const Versions>();
    std::shared_ptr<const ParsedVersions> last;
    {
        std::lock_guard guard(parsed_versions_lock);
        last = parsed_versions;
    }
    if (last && last->file == file && last->text == *text) return last->versions;
    auto versions = std::make_shared<const Versions>(parse_versions(*text));
    hold_versions(file, std::move(*text), versions);
    return versions;
}

}  // namespace

// ---- snapshot -----------------------------------------------------------------------

namespace {

const std::shared_ptr<const std::vector<LedgerRow>>& no_rows() {
    static const auto none = std::make_shared<const std::vector<LedgerRow>>();
    return none;
}

}  // namespace

SharedRows::SharedRows() : rows_(no_rows()) {}

SharedRows::SharedRows(std::vector<LedgerRow> rows)
    : rows_(std::make_shared<const std::vector<LedgerRow>>(std::move(rows))) {}

SharedRows::SharedRows(std::shared_ptr<const std::vector<LedgerRow>> rows)
    : rows_(rows ? std::move(rows) : no_rows()) {}

Snapshot::Snapshot(const Snapshot& other) : rows(other.rows), known(other.known), catalogued(other.catalogued) {
    index();
}

Snapshot& Snapshot::operator=(const Snapshot& other) {
    if (this == &other) return *this;
    rows = other.rows;
    known = other.known;
    catalogued = other.catalogued;
    index();
    return *this;
}

std::size_t Snapshot::Lookup::slot_of(std::string_view text, std::size_t hash) const {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint32_t run = slots[i];
        if (run == 0) return i;
        if (hashes[run - 1] == hash && texts[run - 1] == text) return i;
    }
}

void Snapshot::Lookup::make(const std::vector<std::pair<std::string_view, std::size_t>>& pairs) {
    // Runs numbered in the order their texts first come, then the indexes
    // dealt into them: a linear pass where a sort of the pairs would compare
    // texts.
    texts.clear();
    hashes.clear();
    slots.clear();
    // At most half the slots taken, so that every probe ends at a free one.
    std::size_t size = 16;
    while (size < pairs.size() * 2) size *= 2;
    slots.assign(size, 0);
    std::vector<std::size_t> run(pairs.size());
    std::vector<std::size_t> sizes;
    const std::hash<std::string_view> hash_of;
    for (std::size_t j = 0; j < pairs.size(); ++j) {
        const std::string_view text = pairs[j].first;
        const std::size_t hash = hash_of(text);
        std::uint32_t& slot = slots[slot_of(text, hash)];
        if (slot == 0) {
            texts.push_back(text);
            hashes.push_back(hash);
            sizes.push_back(0);
            slot = static_cast<std::uint32_t>(texts.size());
        }
        run[j] = slot - 1;
        ++sizes[slot - 1];
    }
    starts.assign(sizes.size() + 1, 0);
    for (std::size_t k = 0; k < sizes.size(); ++k) starts[k + 1] = starts[k] + sizes[k];
    std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
    at.assign(pairs.size(), 0);
    for (std::size_t j = 0; j < pairs.size(); ++j) at[next[run[j]]++] = pairs[j].second;
}

std::span<const std::size_t> Snapshot::Lookup::of(std::string_view text) const {
    if (slots.empty()) return {};
    const std::uint32_t run = slots[slot_of(text, std::hash<std::string_view>{}(text))];
    if (run == 0) return {};
    const std::size_t k = run - 1;
    return std::span(at).subspan(starts[k], starts[k + 1] - starts[k]);
}

void Snapshot::index() {
    std::vector<std::pair<std::string_view, std::size_t>> photos;
    std::vector<std::pair<std::string_view, std::size_t>> digests;
    photos.reserve(rows.size());
    digests.reserve(rows.size() * 2);
    sizes_.clear();
    sizes_.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const LedgerRow& row = rows[i];
        photos.emplace_back(row.photo, i);
        digests.emplace_back(row.before.sha256, i);
        if (row.after.sha256 != row.before.sha256) digests.emplace_back(row.after.sha256, i);
        sizes_.push_back(row.kind == RowKind::committed ? row.after.size : row.before.size);
    }
    by_photo_.make(photos);
    by_digest_.make(digests);
    std::ranges::sort(sizes_);
    sizes_.erase(std::unique(sizes_.begin(), sizes_.end()), sizes_.end());
}

std::span<const std::size_t> Snapshot::naming(std::string_view key) const { return by_photo_.of(key); }

std::span<const std::size_t> Snapshot::carrying(std::string_view digest) const { return by_digest_.of(digest); }

bool Snapshot::any_written_size(std::uint64_t size) const { return std::ranges::binary_search(sizes_, size); }

const Known* Snapshot::known_of(std::string_view key) const {
    const auto it = std::ranges::lower_bound(known, key, std::less<>{}, &Known::photo);
    if (it == known.end() || it->photo != key) return nullptr;
    return &*it;
}

const LedgerRow* Snapshot::about_path(const std::filesystem::path& path, std::string_view digest) const {
    const std::string key = embed::photo_key(path);
    const std::span<const std::size_t> own = naming(key);
    const LedgerRow* latest = own.empty() ? nullptr : &rows[own.back()];
    if (latest && latest->backup_key) {
        const std::string& lineage = *latest->backup_key;
        for (auto it = own.rbegin(); it != own.rend(); ++it) {
            const LedgerRow& row = rows[*it];
            if (row.backup_key == lineage && digest_of_either(row, digest)) return &row;
        }
        return nullptr;
    }
    if (catalogued) {
        for (auto it = own.rbegin(); it != own.rend(); ++it)
            if (digest_of_either(rows[*it], digest)) return &rows[*it];
        return nullptr;
    }
    const std::span<const std::size_t> with = carrying(digest);
    return with.empty() ? nullptr : &rows[with.back()];
}

bool Snapshot::names(const std::filesystem::path& path) const { return !naming(embed::photo_key(path)).empty(); }

std::string Opened::backup_key() const {
    if (row) return row->key();
    if (composite_key) return *composite_key;
    return scan_sha256;
}

// ---- staging --------------------------------------------------------------------------

std::string staged_name(std::string_view file_name, pid_t pid, std::uint64_t serial) {
    return fmt::format(".{}.{}-{}.zev-writing", file_name, pid, serial);
}

bool staging_here(const std::filesystem::path& temp) { return staging_here_now().holds(temp); }

fs::IoResult<Staged> Staged::write(const std::filesystem::path& photo, Bytes bytes) {
    auto staged = write_started(photo, bytes);
    if (!staged) return staged;
    ZEV_TRY(staged->sync());
    return staged;
}

fs::IoResult<void> Staged::sync() {
    if (unsynced_ < 0) return {};
    const fs::Fd owned(std::exchange(unsynced_, -1));
    return fs::sync(owned.get());
}

fs::IoResult<Staged> Staged::write_started(const std::filesystem::path& photo, Bytes bytes) {
    // A plain file name: on Linux a backslash is an ordinary character of one.
    const std::string name = photo.filename().native();
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos)
        return std::unexpected(fs::IoError::from_errno(EINVAL));
    // Listed before it is made, so no sweep of this process takes it for a
    // leftover; a name an earlier run's copy holds is passed over for the next.
    std::filesystem::path temp;
    int fd = -1;
    for (int tries = 0; fd < 0; ++tries) {
        temp = photo.parent_path() / staged_name(name, ::getpid(), staging_serial.fetch_add(1));
        staging_here_now().add(temp);
        do {
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) break;
        const int error = errno;
        staging_here_now().remove(temp);
        if (error != EEXIST || tries + 1 == staging_tries) return std::unexpected(fs::IoError::from_errno(error));
    }
    Staged staged(photo, temp);
    staged.unsynced_ = fd;
    ZEV_TRY(fs::write_whole(fd, bytes));
    struct stat status{};
    if (::stat(photo.c_str(), &status) != 0) return std::unexpected(fs::IoError::from_errno(errno));
    if (::fchmod(fd, status.st_mode & 07777) != 0) return std::unexpected(fs::IoError::from_errno(errno));
    // Only a start: the disk's work overlaps the caller's until `sync`. Where
    // the call is not offered the sync does it all.
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    return staged;
}

fs::IoResult<void> Staged::rename_over() && {
    ZEV_TRY(sync());
    if (::rename(temp_.c_str(), photo_.c_str()) != 0) return std::unexpected(fs::IoError::from_errno(errno));
    published_ = true;
    staging_here_now().remove(temp_);
    return {};
}

fs::IoResult<Published> Staged::publish(const store::cache::DirectorySync& directory) && {
    ZEV_TRY(sync());
    if (::rename(temp_.c_str(), photo_.c_str()) != 0) return std::unexpected(fs::IoError::from_errno(errno));
    published_ = true;
    staging_here_now().remove(temp_);
    // The rename is the write: the directory is synced so that, once this
    // answers, a crash keeps the new photo, whose row and header backup are
    // already durable. A sync that fails leaves the photo replaced all the
    // same, so it is answered beside the success, not as a failure.
    // Workers renaming into one folder share its syncs.
    std::filesystem::path dir = photo_.parent_path();
    if (dir.empty()) dir = ".";
    auto synced = shared_syncs().after_change(dir, [&dir, &directory]() -> fs::IoResult<void> {
        auto d = directory.sync(dir);
        if (!d) return std::unexpected(d.error());
        return {};
    });
    if (!synced) return Published{synced.error()};
    return Published{};
}

Staged::Staged(Staged&& other) noexcept
    : photo_(std::move(other.photo_)),
      temp_(std::move(other.temp_)),
      published_(other.published_),
      unsynced_(std::exchange(other.unsynced_, -1)) {
    other.published_ = true;  // the moved-from value owns no file
    other.temp_.clear();
}

Staged::~Staged() {
    if (unsynced_ >= 0) ::close(unsynced_);
    if (temp_.empty()) return;
    if (!published_) fs::remove_temporary(temp_);
    staging_here_now().remove(temp_);
}

// ---- the ledger -----------------------------------------------------------------------

void Ledger::versions_kept(std::string text, std::shared_ptr<const Versions> versions) const {
    hold_versions(dir_ / versions_file, std::move(text), std::move(versions));
}

Ledger Ledger::of(const scan_dir::ScanDir& dir, const store::cache::DirectorySync& directory) {
    return Ledger(dir.path(), read_versions(dir.file(versions_file)), directory);
}

std::filesystem::path Ledger::header_path(const std::filesystem::path& dir, std::string_view key) {
    return dir / headers_dir / fmt::format("{}.bin", key);
}

std::expected<SharedRows, FrameRefusal> Ledger::shared_rows() const { return rows_of(dir_ / commit_file); }

std::expected<std::vector<LedgerRow>, FrameRefusal> Ledger::read_rows() const {
    auto rows = ZEV_TRY(shared_rows());
    return rows.all();
}

std::expected<Snapshot, FrameRefusal> Ledger::snapshot(std::optional<bool> catalogued) const {
    std::lock_guard guard(append_lock_);
    Snapshot snap;
    auto rows = shared_rows();
    if (!rows) return std::unexpected(rows.error());
    snap.rows = std::move(*rows);

    const std::filesystem::path provenance = dir_ / provenance_file;
    if (auto text = fs::read_all_or_empty(provenance)) {
        std::map<std::string, Known> by_photo;
        std::size_t lines = 0;
        std::string_view rest = *text;
        while (!rest.empty()) {
            const std::size_t lf = rest.find('\n');
            const std::string_view line = rest.substr(0, lf);
            rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
            if (line.empty()) continue;
            ++lines;
            if (auto known = rows::known_from_text(line)) by_photo.insert_or_assign(known->photo, std::move(*known));
        }
        snap.known.reserve(by_photo.size());
        for (auto& [photo, known] : by_photo) snap.known.push_back(std::move(known));
        // Lines naming a photo again, or that do not read, are compacted away.
        if (lines != snap.known.size()) {
            std::string compact;
            for (const Known& known : snap.known) {
                compact += rows::line_of(known);
                compact += '\n';
            }
            (void)fs::atomic_write(provenance, compact, 0644);
        }
    }

    snap.index();
    if (catalogued) {
        snap.catalogued = *catalogued;
        return snap;
    }
    auto held = holds_catalog(dir_);
    if (!held) return std::unexpected(FrameRefusal::io(std::move(held.error())));
    snap.catalogued = *held;
    return snap;
}

std::expected<std::map<std::filesystem::path, LedgerRow>, FrameRefusal> Ledger::latest_rows() const {
    const SharedRows rows = ZEV_TRY(shared_rows());
    return latest_of(rows);
}

std::map<std::filesystem::path, LedgerRow> Ledger::latest_of(const std::vector<LedgerRow>& rows) {
    std::map<std::filesystem::path, LedgerRow> out;
    for (const LedgerRow& row : rows) out.insert_or_assign(std::filesystem::path(row.photo), row);
    return out;
}

std::expected<void, FrameRefusal> Ledger::append(const LedgerRow& row) const { return append_all(std::span(&row, 1)); }

std::expected<void, FrameRefusal> Ledger::append_all(std::span<const LedgerRow> rows) const {
    std::string line;
    for (const LedgerRow& row : rows) {
        line += rows::line_of(row);
        line += '\n';
    }
    const std::filesystem::path file = dir_ / commit_file;
    std::optional<fs::Fd> owned;
    {
        // The lock covers mending the tail and the one write; the rows' sync
        // runs after it and is shared with the rows appended meanwhile. The
        // rows are durable when this returns.
        std::lock_guard guard(append_lock_);
        struct stat before{};
        const bool fresh = ::stat(file.c_str(), &before) != 0;
        // Only the tail is read: the bytes after the last LF decide.
        auto opened =
            fs::open_mended_with(file, [](std::string_view tail) { return rows::row_from_text(tail).has_value(); });
        if (!opened) return std::unexpected(FrameRefusal::io(opened.error()));
        owned.emplace(std::move(*opened));
        const int fd = owned->get();
        if (auto w = fs::write_whole(fd, line); !w) return std::unexpected(FrameRefusal::io(w.error()));
        // A ledger that was just made must not vanish with its directory
        // entry; done under the lock so no later row is trusted before it.
        if (fresh) {
            if (auto s = fs::sync(fd); !s) return std::unexpected(FrameRefusal::io(s.error()));
            if (auto d = fs::sync_directory(dir_); !d) return std::unexpected(FrameRefusal::io(d.error()));
            return {};
        }
    }
    // A sync of the file begun after these rows' write covers them, so
    // workers appending together share syncs.
    const int fd = owned->get();
    if (auto s = shared_syncs().after_change(file, [fd] { return fs::sync(fd); }); !s)
        return std::unexpected(FrameRefusal::io(s.error()));
    return {};
}

std::expected<Opened, FrameRefusal> Ledger::open(const Snapshot& snapshot, const std::filesystem::path& path) {
    Buffer own;
    auto opened = open(snapshot, path, own);
    if (!opened) return opened;
    opened->own = std::move(own);  // moving keeps the bytes where the view points
    return opened;
}

namespace {

// Whether the bytes just read are the ones the scan digested: the file
// showed the scan's unix stamp as the read began and still shows it after the
// last byte, and the read took as many bytes as the file holds. A content
// stamp vouches for nothing here (making the fresh one reads the whole file).
bool scanned_bytes(const std::filesystem::path& path, const Seen& seen, std::size_t read,
                   const ScannedDigest& scanned) {
    if (!scanned.stamp || !std::holds_alternative<scan_dir::FileStamp::Unix>(scanned.stamp->value) ||
        scanned.sha256.empty())
        return false;
    if (static_cast<std::uint64_t>(seen.status.st_size) != read) return false;
    const auto at = [&](const struct stat& status) { return scan_dir::FileStamp::metadata_version(path, status); };
    return scanned.stamp->matches(at(seen.opened)) && scanned.stamp->matches(at(seen.status));
}

}  // namespace

std::expected<Opened, FrameRefusal> Ledger::open(const Snapshot& snapshot, const std::filesystem::path& path,
                                                 Buffer& into, const ScannedDigest* scanned) {
    auto seen = read_into(path, into);
    if (!seen) {
        if (seen.error().not_found()) return std::unexpected(FrameRefusal::of(FrameRefusal::Arm::Gone));
        return std::unexpected(FrameRefusal::io(seen.error()));
    }
    Opened opened;
    opened.bytes = into.bytes();
    opened.seen = *seen;
    auto print = scanned && scanned_bytes(path, *seen, opened.bytes.size(), *scanned)
                     ? embed::fingerprint(path, scanned->sha256, opened.bytes.size())
                     : embed::fingerprint(path, opened.bytes);
    if (!print) {
        if (print.error() == std::errc::no_such_file_or_directory)
            return std::unexpected(FrameRefusal::of(FrameRefusal::Arm::Gone));
        return std::unexpected(FrameRefusal::io(print.error()));
    }
    opened.fingerprint = std::move(*print);
    if (scanned && !scanned->stamp && opened.fingerprint.sha256 != scanned->sha256)
        return std::unexpected(FrameRefusal::of(FrameRefusal::Arm::ChangedSince));
    auto cut = embed::Cut::of(opened.bytes);
    if (!cut) return std::unexpected(FrameRefusal::embed(cut.error()));
    opened.scan_sha256 = embed::hex_sha256_of({cut->data});
    if (const LedgerRow* row = snapshot.about_path(path, opened.fingerprint.sha256)) {
        opened.row = *row;
        const embed::Fingerprint* coded = row->coded_side();
        opened.state = coded && coded->sha256 == opened.fingerprint.sha256 ? State::Coded : State::Uncoded;
    } else {
        opened.state = snapshot.names(path) ? State::Changed : State::New;
        if (snapshot.catalogued) opened.composite_key = opened.scan_sha256 + "-" + opened.fingerprint.sha256;
    }
    return opened;
}

}  // namespace zev::ledger
