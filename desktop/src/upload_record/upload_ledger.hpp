#pragma once

// The upload record as a file: "upload.jsonl" in a job's scan directory.
//
// `UploadLedger` is one handle on one job folder's record: it reads the whole
// file and replays it, and appends rows under its lock, one write of one
// buffer followed by one full sync, after mending a torn last line (completed
// with an LF when it reads as a row, cut off otherwise). A crash therefore
// leaves at most one torn line at the end, which the next append mends and
// every reader ignores. Appends read only the file's tail.
//
// The writing operations that look at the record first (spending, ending,
// stopping, clearing) keep the state replayed so far under the handle's lock
// with where it ends in the file, and fold in only the rows added since, so
// each costs its own rows rather than the whole record. The kept state is
// used only while the file is the same file (device and inode) holding the
// same last row at the same place; anything else replays the file whole.
//
// `Ledgers` gives every job folder exactly one shared handle, so all writers
// of a record share one lock; every append through such a handle wakes the
// one `Changes` notice. Reads take no lock and see the lines complete so far.
//
// Every operation here blocks; callers on the interface's threads hand them
// to a worker.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/upload_record/record.hpp"
#include "store/cache/verified_write.hpp"
#include "store/fs/files.hpp"
#include "wire/records.hpp"

namespace zev::upload::ledger {

inline constexpr std::string_view record_file = "upload.jsonl";

// Why the record did not read or write: the file system's error, or invalid
// data (a complete line that does not read as a row, or a row the writer
// cannot put in JSON).
class LedgerError {
public:
    enum class Kind : std::uint8_t { io, invalid_data };
    static LedgerError io(fs::IoError e) { return LedgerError(Kind::io, std::move(e)); }
    static LedgerError invalid_data(std::string text) {
        return LedgerError(Kind::invalid_data, fs::IoError::other(std::move(text)));
    }
    Kind kind() const { return kind_; }
    // The file system's error (io), or the reader's message as text (invalid data).
    const fs::IoError& io_error() const { return io_; }
    const std::string& message() const { return io_.message(); }
    friend bool operator==(const LedgerError&, const LedgerError&) = default;

private:
    LedgerError(Kind kind, fs::IoError io) : kind_(kind), io_(std::move(io)) {}
    Kind kind_;
    fs::IoError io_;
};

template <class T>
using LedgerResult = std::expected<T, LedgerError>;

// When an append reaches the disk. `now`: synced before the append returns.
// `later`: written, and made durable by the next synced append to the record
// (a sync covers every row written before it); for rows whose loss in a crash
// the record already survives, such as a send's answer, which the record then
// treats as an answer lost on the way.
enum class Sync : bool { now, later };

class UploadLedger;

// The change notice shared by every handle of the application: the set of
// job folders changed since the last `next`, and a one-permit wake-up
// (several wake-ups before a wait amount to one).
class Changes {
public:
    // Notes the handle's folder as changed and wakes the waiter. Never blocks
    // on the waiter.
    void ledger(const UploadLedger& handle);
    // Wakes the waiter without naming a folder.
    void wake();
    // Waits for a wake-up, then takes every changed folder (possibly none).
    std::set<std::filesystem::path> next();
    // As `next`, giving up after `limit`: none when nothing woke it.
    std::optional<std::set<std::filesystem::path>> next_for(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool permit_ = false;
    std::set<std::filesystem::path> changed_;
};

// How ending a run came out.
enum class Ending : std::uint8_t { ended, not_this_run, record_moved_on, nothing_in_progress };

// What an `UploadLedger` keeps between its writing operations: the record as
// replayed up to byte `end` of the file (a line end), the file's identity and
// the last whole line before `end`. A type of its own rather than one nested
// in the handle: a nested type's member initializers are not yet seen while
// the handle is being defined, so clang finds it not default-constructible
// there and `std::optional` keeps that answer.
struct ReplayedRecord {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t end = 0;
    std::string last_line;
    Record record;
};

class UploadLedger {
public:
    // A handle on `folder`'s record, optionally sharing a change notice.
    explicit UploadLedger(std::filesystem::path folder, std::shared_ptr<Changes> changes = nullptr)
        : folder_(std::move(folder)), changes_(std::move(changes)) {}
    UploadLedger(const UploadLedger&) = delete;
    UploadLedger& operator=(const UploadLedger&) = delete;

    // A private handle without change notice, for reading.
    static std::unique_ptr<UploadLedger> of(std::filesystem::path folder) {
        return std::make_unique<UploadLedger>(std::move(folder));
    }

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path file() const { return folder_ / record_file; }

    // Takes the handle's lock; every append holds it. A lock whose holder
    // failed part-way is released by unwinding and taken as clean.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    // The whole file replayed; no file reads as the empty record. A complete
    // line that does not read fails with invalid data; an unterminated last
    // line that does not read is ignored. Takes no lock.
    LedgerResult<Record> read() const;
    // The record as `read` gives it, folding only the rows appended since the
    // handle last looked into the state it keeps. The reference lives until
    // the next call; the caller holds `held`, this handle's lock.
    LedgerResult<std::reference_wrapper<const Record>> replayed(const std::unique_lock<std::mutex>& held);

    // Mends the tail, writes every event as a row at `at_ms` in one buffer
    // and one write, full-syncs (with `Sync::now`), then notes the change when
    // `notify` and the handle has a notice. With no events the file is still
    // created, mended and synced. The caller holds `held`, this handle's lock.
    LedgerResult<void> write_serially(const std::unique_lock<std::mutex>& held, std::span<const Event> events,
                                      std::int64_t at_ms, bool notify, Sync sync = Sync::now);

    // Appends under the lock with notice; no events touch nothing.
    LedgerResult<void> append(std::span<const Event> events, std::int64_t at_ms, Sync sync = Sync::now);
    // Appends `events`, followed by `spent` only while run `run` is in
    // progress by a record that reads. Answers whether `spent` went in.
    LedgerResult<bool> append_spending(std::span<const Event> events, const Event::Spent& spent, std::uint32_t run,
                                       std::int64_t at_ms, Sync sync = Sync::now);
    // Writes the ended event of run `run` when the record is still that run
    // in progress and, when `expected_rows` is given, holds exactly that many rows.
    LedgerResult<Ending> end(Settled how, std::span<const FailedFrame> failed,
                             std::optional<std::uint64_t> expected_rows, std::uint32_t run, std::int64_t at_ms);
    // Writes a stopped event while run `run` is in progress; a record that
    // will not read writes nothing. Answers whether it went in.
    LedgerResult<bool> stop(const Remedy& remedy, const StopCause& cause, std::uint32_t run, std::int64_t at_ms);
    // Writes a cleared event for an ended or discarded upload not yet
    // cleared. Answers whether it went in.
    LedgerResult<bool> clear(std::int64_t at_ms);
    // Renames a record that will not read to "upload.unreadable-{now_ms}.jsonl"
    // beside it, syncs the folder through `flush` and answers the new path;
    // none when there is no file or it reads. A failed sync is answered as
    // the error, the record already under its new name.
    LedgerResult<std::optional<std::filesystem::path>> set_aside(
        std::int64_t now_ms, const store::cache::DirectorySync& flush = store::cache::system_directory_sync());

private:
    using Replayed = ReplayedRecord;

    void noted();

    std::filesystem::path folder_;
    std::shared_ptr<Changes> changes_;
    std::mutex mutex_;
    // Both under `mutex_`. `torn_` answers for a record whose last line is a
    // row still without its line feed (after a crash, or while another
    // process writes), which the kept state does not take in.
    std::optional<Replayed> replayed_;
    Record torn_;
};

// The application's registry: one shared handle per job folder (paths
// compared component by component), all sharing one change notice. Entries
// live until exit.
class Ledgers {
public:
    Ledgers() : changes_(std::make_shared<Changes>()) {}
    std::shared_ptr<UploadLedger> of(const std::filesystem::path& folder);
    Changes& changes() { return *changes_; }

private:
    std::shared_ptr<Changes> changes_;
    std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<UploadLedger>> handles_;
};

// What an ended upload left that a job folder would lose.
struct Left {
    std::uint64_t to_fix = 0;
    std::uint64_t failed = 0;
    friend bool operator==(const Left&, const Left&) = default;
};

// Why a record holds its job folder.
enum class Hold : std::uint8_t { in_progress, unreadable };

// What a record keeps of a job folder: a hold, or left work.
using Kept = std::variant<Hold, Left>;

// The work a replayed record leaves: open fixes plus fixes marked done and
// not yet seen made, and the failed frames.
Left left_of(const Record& record);

// Whether the folder's record holds it: it will not read, or an upload is in progress.
std::optional<Hold> hold(const std::filesystem::path& folder);
// What erasing the folder would lose beyond what was let go before and what
// the page warned of; none when nothing is.
std::optional<Kept> keeps(const std::filesystem::path& folder, std::optional<Left> warned);
// Lets the left work go when the warning (or an earlier let-go) covers it,
// appending one let-go event when more is left than was let go before;
// answers none then. Otherwise the hold or the left work, writing nothing.
LedgerResult<std::optional<Kept>> let_go(UploadLedger& shared, std::uint64_t warned_to_fix, std::uint64_t warned_failed,
                                         std::int64_t at_ms);

// `Left` as the page sees it: {"toFix": u32, "failed": u32}, counts above
// 4294967295 sent as 4294967295.
using UploadLeftDto = wire::UploadLeftDto;
UploadLeftDto upload_left_dto(const Left& left);
inline Left left_of(const UploadLeftDto& dto) { return Left{dto.toFix, dto.failed}; }
// The optional `warned` argument: absent or null is none; an object needs
// both keys once each and ignores others.
json::Result<std::optional<UploadLeftDto>> read_warned(const json::Value* v);

}  // namespace zev::upload::ledger
