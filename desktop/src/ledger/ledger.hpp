#pragma once

// A job's photo write ledger, in the job's scan directory:
//
//   commit.jsonl          one `LedgerRow` per write, put-back or re-basing;
//                         only ever appended, never rebuilt
//   provenance.jsonl      one `Known` per JPEG (a cache)
//   source-versions.json  the verified digest of each photo per file stamp
//                         (a cache)
//   headers/<key>.bin     each photo's original header, written once
//
// `Ledger` is the handle for one operation (a scan, a commit or put-back
// pass, a listing), shared by reference between that operation's workers.
// It holds three locks that are never held together: the append lock (every
// write to "commit.jsonl" and every snapshot read; an appended row's sync
// runs after it is let go), the lock of the remembered versions, and the
// lock of the header saves under way (one save of a key at a time). A photo file is only ever replaced by renaming a
// fully written and synced staged file beside it, after its row is in `commit.jsonl` and after a re-read proves the
// photo unchanged.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "desktop/src/ledger/digests.hpp"
#include "desktop/src/ledger/rows.hpp"
#include "desktop/src/scan_dir/file_stamp.hpp"
#include "desktop/src/scan_dir/mounts.hpp"
#include "desktop/src/scan_dir/scan_dir.hpp"
#include "store/cache/verified_write.hpp"

namespace zev::ledger {

inline constexpr std::string_view commit_file = "commit.jsonl";
inline constexpr std::string_view provenance_file = "provenance.jsonl";
inline constexpr std::string_view versions_file = "source-versions.json";
inline constexpr std::string_view headers_dir = "headers";

// The rows of "commit.jsonl" in file order, as a reading found them. Rows
// never change once read, so the readings of the same bytes share them: a
// snapshot, a count or a listing over an unchanged ledger copies none.
class SharedRows {
public:
    SharedRows();
    SharedRows(std::vector<LedgerRow> rows);
    SharedRows(std::initializer_list<LedgerRow> rows) : SharedRows(std::vector<LedgerRow>(rows)) {}
    explicit SharedRows(std::shared_ptr<const std::vector<LedgerRow>> rows);

    const std::vector<LedgerRow>& all() const { return *rows_; }
    operator const std::vector<LedgerRow>&() const { return *rows_; }
    std::size_t size() const { return rows_->size(); }
    bool empty() const { return rows_->empty(); }
    const LedgerRow* data() const { return rows_->data(); }
    const LedgerRow& operator[](std::size_t i) const { return (*rows_)[i]; }
    std::vector<LedgerRow>::const_iterator begin() const { return rows_->begin(); }
    std::vector<LedgerRow>::const_iterator end() const { return rows_->end(); }

private:
    std::shared_ptr<const std::vector<LedgerRow>> rows_;
};

// The ledger as read once, for one pass of work.
struct Snapshot {
    SharedRows rows;           // file order
    std::vector<Known> known;  // one per photo key, ascending
    bool catalogued = false;   // the scan directory holds "sources.json"

    Snapshot() = default;
    // A copy is indexed anew: the look-ups view the rows they were made over.
    Snapshot(const Snapshot& other);
    Snapshot& operator=(const Snapshot& other);
    Snapshot(Snapshot&&) noexcept = default;
    Snapshot& operator=(Snapshot&&) noexcept = default;
    ~Snapshot() = default;

    // Makes the look-ups below over `rows` as they are now: which rows name
    // each photo key and which carry each digest. `Ledger::snapshot` makes
    // them; rows changed afterwards need it again.
    void index();

    // The row describing the file at `path` whose whole digest is `digest`:
    // the latest row of the path under its latest backup key whose before or
    // after is the digest; with no keyed lineage, the latest row of the path
    // (catalogued) or of any path (not catalogued) with that digest.
    const LedgerRow* about_path(const std::filesystem::path& path, std::string_view digest) const;
    // Whether any row names the path's photo key.
    bool names(const std::filesystem::path& path) const;
    // The indexes into `rows` of the rows naming the photo key, in file order.
    std::span<const std::size_t> naming(std::string_view key) const;
    // The indexes into `rows` of the rows whose before or after is `digest`,
    // in file order, each row once.
    std::span<const std::size_t> carrying(std::string_view digest) const;
    // Whether any row's written side has `size` bytes: a committed row's
    // after, any other row's before.
    bool any_written_size(std::uint64_t size) const;
    // The known content of the photo key, if `known` holds it.
    const Known* known_of(std::string_view key) const;

private:
    // Texts of the rows, each with the rows that carry it: each text once,
    // with the number of its run; `starts` cuts `at` into one run per text,
    // each run in the order of the pairs it was made from. The runs are
    // found through an open-addressed table of run numbers (one more, zero
    // for a free slot), probed from each text's hash: no node per text.
    struct Lookup {
        std::vector<std::string_view> texts;  // by run
        std::vector<std::size_t> hashes;      // by run
        std::vector<std::uint32_t> slots;     // a power of two of them, or none
        std::vector<std::size_t> starts;
        std::vector<std::size_t> at;
        // `pairs` by ascending row index, so each run is too.
        void make(const std::vector<std::pair<std::string_view, std::size_t>>& pairs);
        std::span<const std::size_t> of(std::string_view text) const;

    private:
        // The slot holding `text`'s run, or the free slot where it would go.
        std::size_t slot_of(std::string_view text, std::size_t hash) const;
    };
    Lookup by_photo_;
    Lookup by_digest_;
    std::vector<std::uint64_t> sizes_;  // ascending, each once
};

enum class State : std::uint8_t { New, Coded, Uncoded, Changed };

// The whole-file digest the scan took of a photo. With `stamp`, the stamp the
// scan kept beside it: the digest stands for the photo's bytes as long as the
// photo keeps that stamp. Without one (the scan read the photo before it had
// settled, so no stamp can vouch for it): the photo must still hold the bytes
// the scan digested, which only reading them tells.
struct ScannedDigest {
    std::optional<scan_dir::FileStamp> stamp;
    std::string sha256;
};

// One photo file opened through a snapshot for a write or a put-back.
struct Opened {
    std::optional<LedgerRow> row;  // the row describing the current content
    Bytes bytes;                   // the file as read: in `own`, or in the caller's buffer
    Buffer own;
    Seen seen;  // the version the read saw
    embed::Fingerprint fingerprint;
    std::string scan_sha256;
    std::optional<std::string> composite_key;
    State state = State::New;

    // The row's backup key (or its image-data digest), else the composite
    // key, else the image-data digest.
    std::string backup_key() const;
};

// "." + file name + "." + pid + "-" + serial + ".zev-writing".
std::string staged_name(std::string_view file_name, pid_t pid, std::uint64_t serial);
// Whether this process is writing the staged file at `temp` now: made by
// `Staged::write`, and neither put in place nor removed yet.
bool staging_here(const std::filesystem::path& temp);

// What a publish did once its rename had put the new bytes in place.
struct Published {
    // The failure of the folder's sync after the rename, if it failed: the
    // photo holds the new bytes, but a crash may yet bring its old ones back
    // (which its ledger row's other side still describes).
    std::optional<fs::IoError> unsynced;
};

// New bytes for a photo, written and synced beside it, not yet in place.
// Dropping an unpublished `Staged` removes its file.
class Staged {
public:
    // Refuses a path whose last component is not a plain file name
    // (invalid input); creates the staged file new with the photo's
    // permission bits, writes every byte and syncs it; removes it on failure.
    static fs::IoResult<Staged> write(const std::filesystem::path& photo, Bytes bytes);
    // As `write`, but the sync is only begun: the disk takes the bytes while
    // the caller goes on (the staged file's digest), and `sync` waits for
    // them. Nothing may rely on the staged file before `sync` succeeded.
    static fs::IoResult<Staged> write_started(const std::filesystem::path& photo, Bytes bytes);
    // Waits until the staged file's bytes are durable; a no-op once synced.
    fs::IoResult<void> sync();
    // Renames the staged file over the photo and nothing more: the caller
    // syncs the folder (once for a batch of photos). A failed rename is the
    // error and removes the staged file.
    fs::IoResult<void> rename_over() &&;
    // Renames the staged file over the photo, then syncs the photo's
    // directory through `directory` so the rename outlives a crash. A failed
    // rename is the error and removes the staged file; a sync that fails after
    // the rename is answered in `Published::unsynced`: the photo is replaced.
    fs::IoResult<Published> publish(
        const store::cache::DirectorySync& directory = store::cache::system_directory_sync()) &&;

    const std::filesystem::path& photo() const { return photo_; }
    const std::filesystem::path& temp() const { return temp_; }
    bool published() const { return published_; }

    Staged(Staged&& other) noexcept;
    Staged& operator=(Staged&&) = delete;
    Staged(const Staged&) = delete;
    ~Staged();

private:
    Staged(std::filesystem::path photo, std::filesystem::path temp)
        : photo_(std::move(photo)), temp_(std::move(temp)) {}
    std::filesystem::path photo_;
    std::filesystem::path temp_;
    bool published_ = false;
    int unsynced_ = -1;  // the staged file, open while its sync is pending
};

// A commit's answer: the photo's fingerprint after the call, and whether the
// write started from the file as found (its header backup was taken now).
struct Committed {
    embed::Fingerprint fingerprint;
    bool from_found = false;
    friend bool operator==(const Committed&, const Committed&) = default;
};

// What the ledger knows of a scanned photo's original header.
struct Original {
    enum class Is : std::uint8_t { None, Saved, Unknown };
    Is is = Is::None;
    std::vector<std::uint8_t> header;  // Saved: the backup bytes
};

// What one worker keeps from one photo to the next, so that each photo's
// bytes land in memory already in use: the photo as read, the original
// rebuilt from its backup, the new bytes, and a second read for a check that
// must compare bytes.
struct Scratch {
    Buffer photo;
    Buffer rebuilt;
    std::vector<std::uint8_t> written;
    Buffer again;
};

// A photo's write or put-back made ready and not yet in place: its header
// backup kept (headers/ not yet synced), its new bytes staged and synced
// beside it, its row made but not yet appended.
struct Prepared {
    std::filesystem::path path;
    std::optional<Staged> staged;  // none: the photo already holds these bytes and nothing is written
    LedgerRow row;
    Seen seen;                                 // the version the photo was read as
    std::string found_sha256;                  // its digest
    std::optional<scan_dir::FileStamp> stamp;  // the staged file's
    Committed answer;
    bool from_backup_folder = false;  // the write relies on a backup in headers/
};

// At most this many photos are staged at once by a batch (their staged
// copies take room beside them until the batch is put in place).
inline constexpr std::size_t batch_size = 32;

// The points of a write where a test may stop the process.
enum class Step : std::uint8_t { backup_saved, staged, row_appended, published };

class Ledger {
public:
    // Never fails: reads "source-versions.json" (missing or unreadable: empty).
    // `directory` flushes a photo's folder after the rename that replaces it.
    static Ledger of(const scan_dir::ScanDir& dir,
                     const store::cache::DirectorySync& directory = store::cache::system_directory_sync());

    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    static std::filesystem::path header_path(const std::filesystem::path& dir, std::string_view key);

    // The review time every committed row appended through this handle carries.
    std::optional<std::int64_t> review_ms;
    // A test's look at each step of a write; none in the application.
    std::function<void(Step)> on_step;

    // ---- the store ----
    // Under the append lock: "commit.jsonl" (an unreadable complete line is
    // Io naming its line number), "provenance.jsonl" (compacted when it held
    // repeats or unreadable lines), and whether "sources.json" is there (an
    // unreadable one is Io). `catalogued`: whether a source catalog that
    // reads is there, when the caller holds it; the file is not read then.
    std::expected<Snapshot, FrameRefusal> snapshot(std::optional<bool> catalogued = std::nullopt) const;
    // Each path's latest row, ordered by path; no lock taken.
    std::expected<std::map<std::filesystem::path, LedgerRow>, FrameRefusal> latest_rows() const;
    // Every row of "commit.jsonl" in file order; no lock taken. A reading that
    // asks several questions reads the rows once and asks the `*_of` forms.
    std::expected<std::vector<LedgerRow>, FrameRefusal> rows() const { return read_rows(); }
    // The same rows, shared with the other readings of the same bytes.
    std::expected<SharedRows, FrameRefusal> shared_rows() const;
    static std::map<std::filesystem::path, LedgerRow> latest_of(const std::vector<LedgerRow>& rows);
    // Under the append lock: mends a torn last line (reading only the tail)
    // and appends the row as one line in one write; then syncs the file, so
    // the row is durable on return. A new "commit.jsonl" is synced with its
    // directory before the lock is let go.
    std::expected<void, FrameRefusal> append(const LedgerRow& row) const;
    // The same for several rows, in one write and one sync.
    std::expected<void, FrameRefusal> append_all(std::span<const LedgerRow> rows) const;
    // Reads, fingerprints and cuts the photo and finds its row and state.
    static std::expected<Opened, FrameRefusal> open(const Snapshot& snapshot, const std::filesystem::path& path);
    // The same, reading into `into`, which the answer's bytes then view.
    // With `scanned`, the file's whole digest is the scan's when the file
    // showed the scan's unix stamp both as the read began and after its last
    // byte; otherwise the bytes read are digested, and when the scan kept no
    // stamp, bytes other than those it digested are refused ChangedSince.
    static std::expected<Opened, FrameRefusal> open(const Snapshot& snapshot, const std::filesystem::path& path,
                                                    Buffer& into, const ScannedDigest* scanned = nullptr);

    // ---- queries ----
    // Committed rows that wrote codes, by their after digest (the last wins).
    std::expected<std::map<std::string, LedgerRow>, FrameRefusal> coded_writes() const;
    static std::map<std::string, LedgerRow> coded_of(const std::vector<LedgerRow>& rows);
    // The keys of `coded_of`, viewing the rows' own texts, only looked up.
    static std::unordered_set<std::string_view> coded_digests_of(const std::vector<LedgerRow>& rows);
    // The rows of `coded_of` for the digests `wanted` holds: each points into
    // `rows` at the row `coded_of` keeps for it, or stays null.
    static void coded_among(const std::vector<LedgerRow>& rows,
                            std::unordered_map<std::string_view, const LedgerRow*>& wanted);
    bool carries_write(const std::filesystem::path& path, const LedgerRow& latest) const;
    // From a remembered version with an equal stamp, a content stamp, or a
    // read between two equal stamps; remembered. None on any failure.
    std::optional<std::string> current_digest(const std::filesystem::path& path) const;
    // The same for a file whose status (`scan_dir::path_status`) was just
    // read, with what `remembered(path)` has just answered.
    std::optional<std::string> current_digest(const std::filesystem::path& path, const scan_dir::PathStatus& status,
                                              std::optional<VerifiedVersion> known) const;
    void remember_version(const std::filesystem::path& path, const std::optional<scan_dir::FileStamp>& stamp,
                          std::string_view sha256) const;
    std::optional<VerifiedVersion> remembered(const std::filesystem::path& path) const;
    // Whether the path (its text) has `sha256` remembered under a content
    // stamp, without copying the version.
    bool remembers_content(std::string_view path, std::string_view sha256) const;
    // Drops the remembered version of the path: a replacement that failed
    // after its row was appended leaves a file that no remembered version
    // may vouch for, so the next reader digests it.
    void forget_version(const std::filesystem::path& path) const;
    // Writes "source-versions.json" whole (temporary, sync, rename, directory sync).
    fs::IoResult<void> keep_versions() const;
    // The same, only when a version was learnt or changed since the file was
    // read (or last kept) through this handle; otherwise nothing is written.
    fs::IoResult<void> keep_changed_versions() const;
    std::optional<std::int64_t> first_review_ms() const;
    std::expected<std::set<std::pair<std::string, std::string>>, FrameRefusal> rebased_generations() const;
    static std::set<std::pair<std::string, std::string>> rebased_of(const std::vector<LedgerRow>& rows);
    bool baseline_carries_codes(const LedgerRow& row, std::string_view prefix) const;
    static bool clears(const std::set<std::pair<std::string, std::string>>& rebased, const LedgerRow& row);

    // ---- writing and putting back one photo ----
    // Each photo is read once: the check before the rename that it is still
    // the version read asks its status, and reads it again only when that
    // read could not vouch for it (`verify_current`). The forms taking a
    // `Scratch` reuse the worker's buffers.
    std::expected<Committed, FrameRefusal> commit_in(const Snapshot& snapshot, const CodeWriter& writer,
                                                     const std::filesystem::path& path, std::string_view prefix,
                                                     std::string_view value,
                                                     std::optional<std::vector<std::int64_t>> subjects,
                                                     std::int64_t at_ms) const;
    std::expected<Committed, FrameRefusal> commit_in(const Snapshot& snapshot, const CodeWriter& writer,
                                                     const std::filesystem::path& path, std::string_view prefix,
                                                     std::string_view value,
                                                     std::optional<std::vector<std::int64_t>> subjects,
                                                     std::int64_t at_ms, Scratch& scratch) const;
    // Sorts and dedups the subjects, then `commit_in`.
    std::expected<Committed, FrameRefusal> commit_frame_for_in(const Snapshot& snapshot, const CodeWriter& writer,
                                                               const std::filesystem::path& path,
                                                               std::string_view prefix, std::string_view value,
                                                               std::vector<std::int64_t> subjects,
                                                               std::int64_t at_ms) const;
    std::expected<Committed, FrameRefusal> commit_frame_for_in(const Snapshot& snapshot, const CodeWriter& writer,
                                                               const std::filesystem::path& path,
                                                               std::string_view prefix, std::string_view value,
                                                               std::vector<std::int64_t> subjects, std::int64_t at_ms,
                                                               Scratch& scratch) const;
    std::expected<embed::Fingerprint, FrameRefusal> restore_frame_in(const Snapshot& snapshot,
                                                                     const std::filesystem::path& path,
                                                                     std::int64_t at_ms) const;
    std::expected<embed::Fingerprint, FrameRefusal> restore_frame_in(const Snapshot& snapshot,
                                                                     const std::filesystem::path& path,
                                                                     std::int64_t at_ms, Scratch& scratch) const;
    // A fresh snapshot, then `restore_frame_in`, for one photo.
    std::expected<embed::Fingerprint, FrameRefusal> restore_frame(const std::filesystem::path& path,
                                                                  std::int64_t at_ms) const;
    // The steps of `commit_in` (and of `restore_frame_in`) up to the row,
    // for a photo of a batch: the header backup is kept and the new bytes
    // staged; nothing is appended or renamed. `scanned` as for `open`.
    std::expected<Prepared, FrameRefusal> prepare_commit(const Snapshot& snapshot, const CodeWriter& writer,
                                                         const std::filesystem::path& path, std::string_view prefix,
                                                         std::string_view value,
                                                         std::optional<std::vector<std::int64_t>> subjects,
                                                         std::int64_t at_ms, Scratch& scratch,
                                                         const ScannedDigest* scanned = nullptr) const;
    std::expected<Prepared, FrameRefusal> prepare_restore(const Snapshot& snapshot, const std::filesystem::path& path,
                                                          std::int64_t at_ms, Scratch& scratch,
                                                          const ScannedDigest* scanned = nullptr) const;
    // Puts a batch of prepared photos in place, in the order that keeps a
    // crash at any point whole: headers/ synced once when a photo's write
    // relies on a backup there; every row appended in one write and synced
    // once (no photo is replaced before its row and its backup are durable);
    // then each photo checked to be still the version read, its staged file
    // renamed over it and its version remembered; then each photo folder
    // synced once. One answer per photo, in order; a failure before the
    // renames refuses every photo of the batch, whose staged files go. The
    // batch's rows are moved into the append.
    std::vector<std::expected<Committed, FrameRefusal>> finish(std::span<Prepared> batch, Scratch& scratch) const;

    // Puts back a job's photos with one snapshot for them all (reading the
    // ledger once, not once per photo): each photo's answer, in order, or the
    // snapshot's refusal.
    std::expected<std::vector<std::expected<embed::Fingerprint, FrameRefusal>>, FrameRefusal> restore_job(
        std::span<const std::filesystem::path> paths, std::int64_t at_ms) const;

    // With the key claimed (saves of other keys run alongside): keeps
    // `bytes` as headers/<key>.bin, written whole and synced with both
    // directories; the same bytes already there
    // succeed, other bytes are BackupExists. A key that is not one plain
    // file name is refused (Io).
    std::expected<void, FrameRefusal> save_header(std::string_view key, Bytes bytes) const;
    // The same, leaving headers/ unsynced after the rename: the caller syncs
    // it (`sync_headers`) before any photo relies on the backup.
    std::expected<void, FrameRefusal> save_header_unsynced(std::string_view key, Bytes bytes) const;
    std::expected<void, FrameRefusal> sync_headers() const;
    // Missing: BackupMissing.
    static std::expected<std::vector<std::uint8_t>, FrameRefusal> saved_header(const std::filesystem::path& dir,
                                                                               std::string_view key);
    // The header behind a scanned photo's current content.
    Original original(const Snapshot& snapshot, const std::filesystem::path& path, std::uint64_t size,
                      std::int64_t mtime_ms, std::optional<Bytes> header) const;

private:
    using Versions = std::map<std::string, VerifiedVersion>;
    explicit Ledger(std::filesystem::path dir, std::shared_ptr<const Versions> versions,
                    const store::cache::DirectorySync& directory)
        : dir_(std::move(dir)), directory_(&directory), read_versions_(std::move(versions)) {}
    // Under the versions lock: the versions as they are now, and the same to
    // change (the versions as read are copied on the handle's first change).
    const Versions& versions() const { return own_versions_ ? *own_versions_ : *read_versions_; }
    Versions& changing_versions() const {
        if (!own_versions_) own_versions_.emplace(*read_versions_);
        return *own_versions_;
    }
    std::expected<void, FrameRefusal> keep_header(std::string_view key, Bytes bytes, bool sync_folder) const;
    // `text`, just written as the versions file, read as `versions`: the
    // next handle that finds those bytes there takes the map as it is.
    void versions_kept(std::string text, std::shared_ptr<const Versions> versions) const;
    void step(Step s) const {
        if (on_step) on_step(s);
    }
    std::expected<std::vector<LedgerRow>, FrameRefusal> read_rows() const;
    // `current_digest` of a file whose metadata was just read.
    std::optional<std::string> digest_at(const std::filesystem::path& path, const struct stat& status) const;
    void append_known(const Known& known) const;

    std::filesystem::path dir_;
    const store::cache::DirectorySync* directory_;
    mutable std::mutex append_lock_;
    mutable std::mutex versions_lock_;
    // The versions as read or last kept, shared with the other handles that
    // read the same file, until this handle changes one. Under the versions lock.
    mutable std::shared_ptr<const Versions> read_versions_;
    mutable std::optional<Versions> own_versions_;
    mutable bool versions_changed_ = false;  // under the versions lock
    // The header saves under way, by key, and whether headers/ is known made.
    mutable std::mutex headers_lock_;
    mutable std::condition_variable headers_free_;
    mutable std::set<std::string> headers_busy_;
    mutable bool headers_ready_ = false;
};

}  // namespace zev::ledger
