#pragma once

// This machine's own device journal of one job, on disk. A `Journal` is the
// only way to write "journal.jsonl": it holds the exclusive writer lock from
// opening until it is dropped, replays the file when it opens, cuts a torn
// tail (setting the cut bytes aside first), brings an older framing forward,
// keeps "sequence.high" ahead of every number it hands out, and appends one
// full-synced record per write.
//
// Files of a journal directory: "journal.jsonl", "journal.jsonl.lock",
// "journal.jsonl.writing" (upgrade temporary), "journal.jsonl.cut-<ms>" (cut
// tails), "sequence.high", "session.open" (only tested), "drain.state" (only
// read) and the peer store "peers".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/event/log_event.hpp"
#include "core/journal/replay.hpp"
#include "core/tally/tally.hpp"
#include "store/fs/files.hpp"
#include "store/journal/store_error.hpp"

namespace zev::store::journal {

// What the caller stamps on every event it appends.
struct EventStamp {
    BootId boot_id;
    std::int64_t wall_ms = 0;
    std::int32_t wall_offset_minutes = 0;
    std::uint64_t monotonic_ms = 0;
};

struct Appended {
    EventId id;
    std::uint64_t seq = 0;
    friend bool operator==(const Appended&, const Appended&) = default;
};

enum class Loss : std::uint8_t { Clean, Interrupted, Lost };

// What opening found. Kept with the journal; nothing reads it afterwards.
struct Recovery {
    bool studio_moved = false;
    StudioId studio;
    std::vector<::zev::journal::JournalIssue> issues;
    tally::Terminus terminus;
    std::optional<::zev::journal::Tear> tear;
    std::uint64_t next_seq = 0;
    std::uint32_t events = 0;
    Loss loss = Loss::Clean;
};

// Bytes available to unprivileged users on the file system of a directory;
// nothing when that cannot be told.
using FreeSpace = std::optional<std::uint64_t> (*)(const std::filesystem::path& directory);
std::optional<std::uint64_t> system_free_space(const std::filesystem::path& directory);

class Journal {
public:
    // Opens (creating) the journal of `job` in `directory` for this device and
    // actor. Refuses a device-local actor before anything is created, a held
    // lock at once, another format, framing, job or device, and a device-local
    // opener. `free_space` is asked before a framing upgrade.
    static std::expected<Journal, StoreError> opened(const std::filesystem::path& directory, JobId job, StudioId studio,
                                                     const DeviceId& device, const PersonId& actor, bool skip_sync,
                                                     const EventStamp& stamp, FreeSpace free_space = system_free_space);

    Journal(Journal&&) noexcept = default;
    Journal& operator=(Journal&&) noexcept = default;

    // Appends one event under the next sequence number. The number is taken
    // (and "sequence.high" advanced) before the record is written, so a failed
    // append leaves a gap, never a duplicate.
    std::expected<Appended, StoreError> append(event::LogEventKind kind, const EventStamp& stamp);
    // As `append`, after setting a flag event's after_ms to the effective
    // instant of the mark it is written over (own and `peers` events merged).
    std::expected<Appended, StoreError> append_clamped(event::LogEventKind kind, std::span<const event::LogEvent> peers,
                                                       const EventStamp& stamp);
    // Frames and appends one record, then full-syncs. An I/O failure breaks the
    // journal: every later write is refused with the same `BoundaryLost`.
    std::expected<void, StoreError> write(const ::zev::journal::Record& record);

    // The tally of this journal's events and `peers`, for this device, job and actor.
    tally::JobTally job_tally(std::span<const event::LogEvent> peers) const;

    const Recovery& recovery() const { return recovery_; }
    const std::filesystem::path& directory() const { return directory_; }
    const ::zev::journal::Header& header() const { return header_; }
    const PersonId& actor() const { return actor_; }
    const std::vector<event::LogEvent>& events() const { return events_; }
    const std::optional<std::string>& broken() const { return broken_; }
    std::uint64_t next_seq() const { return next_seq_; }

private:
    Journal() = default;

    Recovery recovery_;
    std::filesystem::path directory_;
    ::zev::journal::Header header_;
    PersonId actor_;
    std::vector<event::LogEvent> events_;
    std::optional<std::string> broken_;
    std::uint64_t next_seq_ = 1;
    fs::Fd file_;
    fs::Fd lock_;
    bool skip_sync_ = false;
};

// Rewrites a journal of framing version 3 or 4 to version 5 beside itself:
// free-space check, rewrite, replay comparison, temporary, full sync, rename,
// directory sync. Answers the new bytes; on any refusal the file is untouched.
std::expected<std::string, StoreError> upgrade_framing_at(const std::filesystem::path& journal_path,
                                                          std::string_view bytes,
                                                          const ::zev::journal::Replay& replayed, bool skip_sync,
                                                          FreeSpace free_space = system_free_space);

}  // namespace zev::store::journal
