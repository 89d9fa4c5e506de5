#pragma once

// Which jobs' names an account folder should stop holding. A pure decision
// over what the folder, the job's journals and the jobs cache hold: it
// touches no file and no clock; the store gathers the readings, asks for the
// plan and examines every planned erase again under the job's lock.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/domain/calendar_date.hpp"
#include "core/domain/ids.hpp"

namespace zev::sweep {

// Instants at or before this one (2019-12-31T23:59:59.999Z) carry no meaning.
inline constexpr std::int64_t last_meaningless_ms = 1577836799999;
// A valid instant later than now counts as this one, so a clock in the future
// never keeps a job young.
inline constexpr std::int64_t future_counts_as_ms = 1577836800000;
// Thirty days: a job at least this old without activity is aged.
inline constexpr std::int64_t aged_after_ms = 2592000000;
// More aged jobs than this at once and none of them is erased.
inline constexpr std::uint32_t most_aged_erases = 8;

// How a job of the account folder lists (the numbers are the listing's own).
enum class ListingState : std::uint8_t { unreadable = 0, no_roster = 1, held = 2, ended = 3 };

// What the plan reads of a job's listing.
struct ListedJob {
    std::optional<std::int64_t> roster_pulled_at_ms;
    std::optional<std::int64_t> pulled_at_ms;
    JobId job;
    bool holds_names = false;
    ListingState state = ListingState::no_roster;
    friend bool operator==(const ListedJob&, const ListedJob&) = default;
};

// What the plan reads of this device's journal of the job.
struct JournalSummary {
    std::optional<std::int64_t> newest_at_ms;  // subject bindings do not count
    std::uint64_t events = 0;
    bool unsettled = false;
    std::uint64_t records = 0;  // how many records a drain must have handed on
    friend bool operator==(const JournalSummary&, const JournalSummary&) = default;
};

// The newest activity of the job's peers store and the peers' event count.
struct PeersActivity {
    std::optional<std::int64_t> newest_at_ms;
    std::uint64_t events = 0;
    friend bool operator==(const PeersActivity&, const PeersActivity&) = default;
};

// What the account's jobs cache says of a job.
struct JobsReading {
    enum class Kind : std::uint8_t { listed_with_date, listed_without_date, not_listed, unreadable };
    Kind kind = Kind::not_listed;
    std::optional<CalendarDate> date;  // listed_with_date only
    static JobsReading listed(std::optional<CalendarDate> date) {
        return date ? JobsReading{Kind::listed_with_date, date} : JobsReading{Kind::listed_without_date, {}};
    }
    friend bool operator==(const JobsReading&, const JobsReading&) = default;
};

// One job of one account folder as the sweep sees it.
struct HeldRoster {
    ListedJob listing;
    JournalSummary journal;
    PeersActivity peers;  // read only for jobs whose own instants are already aged
    std::optional<std::uint64_t> drained;
    JobsReading jobs;
};

// One job the plan decided to erase, with what it saw so that the erase can
// be examined again under the lock.
struct PlannedErase {
    std::optional<std::int64_t> roster_pulled_at_ms;
    JobId job;
    std::optional<JobsReading::Kind> jobs;  // none for an ended or undatable job
    std::optional<CalendarDate> date;       // the listed date the plan relied on
    friend bool operator==(const PlannedErase&, const PlannedErase&) = default;
};

struct AgedRule {
    enum class Kind : std::uint8_t { taken, no_date, withheld };
    Kind kind = Kind::no_date;
    std::uint32_t aged = 0;  // withheld only: how many jobs were old enough
    friend bool operator==(const AgedRule&, const AgedRule&) = default;
};

// Every list sorted by job id ascending.
struct SweepPlan {
    std::vector<PlannedErase> erase;
    std::vector<JobId> waiting;   // the drain has not handed the journal on (only without ignore_drain)
    std::vector<JobId> unplaced;  // old enough, but the jobs cache cannot place them
    AgedRule aged_rule;
    friend bool operator==(const SweepPlan&, const SweepPlan&) = default;
};

// Whether an instant carries meaning: later than `last_meaningless_ms`.
bool valid_instant(std::int64_t at_ms);
// A valid instant as the plan counts it: one later than `now_ms` counts as
// `future_counts_as_ms`.
std::int64_t counted_instant(std::int64_t at_ms, std::int64_t now_ms);
// `now_ms - at_ms`, saturating at the 64-bit limits.
std::int64_t age_ms(std::int64_t now_ms, std::int64_t at_ms);

// The job's newest own activity (its valid pull instant, else its journal's
// newest event, then the later of both), counted; none without either. The
// store reads the peers' activity only when this is at least thirty days old.
std::optional<std::int64_t> own_newest_ms(const ListedJob& listing, const JournalSummary& journal, std::int64_t now_ms);

// Ended jobs that may go and jobs that hold names without any valid instant
// are erased; with a calendar date, jobs at least thirty days without
// activity that the jobs cache places as past (or not at all, with events on
// record) are erased too, unless more than eight are at once.
SweepPlan sweep_plan(const std::vector<HeldRoster>& held, bool ignore_drain, std::int64_t now_ms,
                     const std::optional<CalendarDate>& today);

}  // namespace zev::sweep
