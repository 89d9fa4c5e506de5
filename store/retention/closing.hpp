#pragma once

// Ending and reopening a job on this machine. Ending records that the job
// was ended (the closing marker), checks that nothing the job still owes
// would be lost, moves the job's erase counter on and erases every file that
// holds the job's names. Reopening takes the marker away again. Every step
// that changes a file runs under the job's exclusive lock on the roster
// path's ".lock" file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/sealed/envelope.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/drain/drain_state.hpp"
#include "store/fs/files.hpp"
#include "store/retention/neighbours.hpp"

namespace zev::store::retention {

using cache::roster_cache::RosterCacheError;
using cache::roster_cache::RosterCacheRefusal;

// The erase counter beside a roster path, "<roster>.generation": how many
// times the job's names were erased here, decimal, no line break.
std::filesystem::path generation_beside(const std::filesystem::path& roster_path);

struct Generation {
    enum class Kind : std::uint8_t { count, absent, unreadable };
    Kind kind = Kind::absent;
    std::uint64_t count = 0;  // for Kind::count
    friend bool operator==(const Generation&, const Generation&) = default;
};

// Reads the counter without a lock: absent when there is no file; trailing
// white space trimmed (leading is not); an unsigned decimal with an optional
// "+"; anything else, text that is not UTF-8 or a failed read is unreadable.
Generation generation(const std::filesystem::path& roster_path);

// Moves the counter on by one (absent counts as 0) through
// "<roster>.generation.counting" renamed over it, with full and directory
// syncs (`fs::atomic_write`). An unreadable
// counter, or one at the 64-bit limit, fails with an invalid-data error. The
// caller holds the job's lock.
fs::IoResult<void> bump_generation(const std::filesystem::path& roster_path);

// What `erase_under_lock` did.
struct ErasedFiles {
    std::vector<std::filesystem::path> erased;
    std::vector<RosterCacheRefusal> refusals;
    bool durable = true;  // nothing removed, or the directory synced at its first attempt
};

// Removes every file holding the job's names, in this order: the roster, its
// 64 temporaries, the refresh-held marker and its temporary, the annex's 64
// temporaries and the annex, the codes cache's 64 temporaries and the codes
// cache; then syncs the directory when anything went. The closing marker,
// the erase counter and the lock file stay. The caller holds the job's lock.
ErasedFiles erase_under_lock(const std::filesystem::path& roster_path);

// How many of this device's journal records the drain state says were handed
// on: the number of a relay or hand-off route; none for anything else.
std::optional<std::uint64_t> handed_on(const drain::DrainState& state);

struct CloseOutcome {
    // Ended, and every file holding its names is gone.
    struct Removed {
        friend bool operator==(const Removed&, const Removed&) = default;
    };
    // Ended; its names stay until its work has left (only without ignore_drain).
    struct SubjectsStayForNow {
        std::uint64_t records = 0;
        friend bool operator==(const SubjectsStayForNow&, const SubjectsStayForNow&) = default;
    };
    // The control was drawn against a state the job is no longer in; `done`
    // is the control the job calls for now. Nothing written or erased.
    struct Stale {
        bool done = false;
        friend bool operator==(const Stale&, const Stale&) = default;
    };
    // Ended, but some names could not be removed; the retention sweep comes back.
    struct EndedButHolding {
        std::vector<RosterCacheRefusal> refusals;
        friend bool operator==(const EndedButHolding&, const EndedButHolding&) = default;
    };
    // The marker could not be written; nothing erased.
    struct MarkerNotWritten {
        std::string text;
        friend bool operator==(const MarkerNotWritten&, const MarkerNotWritten&) = default;
    };
    // No journal directory was given; nothing done.
    struct NoJournal {
        friend bool operator==(const NoJournal&, const NoJournal&) = default;
    };
    // The account folder or the job's lock could not be had; nothing done.
    struct NotLocked {
        friend bool operator==(const NotLocked&, const NotLocked&) = default;
    };
    std::variant<Removed, SubjectsStayForNow, Stale, EndedButHolding, MarkerNotWritten, NoJournal, NotLocked> value;
    friend bool operator==(const CloseOutcome&, const CloseOutcome&) = default;
};

// Ends the job whose roster cache is `roster_path`, under its lock: checks
// the control (`done`) against whether the job holds work, writes the marker
// stamped `at_ms`, then (with `ignore_drain`, or once the drain has handed
// the journal on) erases the job's names unless its walk-up annex still owes
// something, and removes the job's peers store.
CloseOutcome close_roster(const std::filesystem::path& roster_path, std::string_view account,
                          const sealed::SealingKey& key, const std::optional<std::filesystem::path>& journal_directory,
                          bool ignore_drain, bool done, std::int64_t at_ms, const PeerStores& peers);

// Removes the closing marker under the job's lock; a job without one reopens
// trivially. Touches nothing else.
std::expected<void, RosterCacheError> reopen(const std::filesystem::path& roster_path);

// The refusal a failed counter move gives: the counter's path and the text.
RosterCacheRefusal generation_refusal(const std::filesystem::path& roster_path, const fs::IoError& error);

}  // namespace zev::store::retention
