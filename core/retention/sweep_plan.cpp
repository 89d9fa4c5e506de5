#include "core/retention/sweep_plan.hpp"

#include <algorithm>
#include <limits>

namespace zev::sweep {

namespace {

// Ages at or below this are younger than thirty days.
constexpr std::int64_t youngest_aged_ms = aged_after_ms - 1;

bool may_go(const HeldRoster& held, bool ignore_drain) {
    if (ignore_drain) return true;
    if (held.journal.unsettled) return false;
    return held.drained.value_or(0) >= held.journal.records;
}

std::optional<std::int64_t> counted(const std::optional<std::int64_t>& at_ms, std::int64_t now_ms) {
    if (!at_ms || !valid_instant(*at_ms)) return std::nullopt;
    return counted_instant(*at_ms, now_ms);
}

template <class T, class Key>
void sort_by_job(std::vector<T>& list, Key key) {
    std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
}

}  // namespace

bool valid_instant(std::int64_t at_ms) { return at_ms > last_meaningless_ms; }

std::int64_t counted_instant(std::int64_t at_ms, std::int64_t now_ms) {
    return at_ms > now_ms ? future_counts_as_ms : at_ms;
}

std::int64_t age_ms(std::int64_t now_ms, std::int64_t at_ms) {
    std::int64_t age = 0;
    if (!__builtin_sub_overflow(now_ms, at_ms, &age)) return age;
    return at_ms < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::optional<std::int64_t> own_newest_ms(const ListedJob& listing, const JournalSummary& journal,
                                          std::int64_t now_ms) {
    const auto pulled = counted(listing.pulled_at_ms, now_ms);
    const auto journal_newest = counted(journal.newest_at_ms, now_ms);
    if (!pulled) return journal_newest;
    return journal_newest ? std::max(*pulled, *journal_newest) : *pulled;
}

SweepPlan sweep_plan(const std::vector<HeldRoster>& held, bool ignore_drain, std::int64_t now_ms,
                     const std::optional<CalendarDate>& today) {
    SweepPlan plan;
    std::vector<PlannedErase> aged_erase;
    std::vector<JobId> aged_waiting;

    for (const auto& job : held) {
        const ListedJob& listing = job.listing;
        if (!listing.holds_names || listing.state == ListingState::unreadable) continue;
        const bool free_to_go = may_go(job, ignore_drain);
        if (listing.state == ListingState::ended && free_to_go) {
            plan.erase.push_back(PlannedErase{listing.roster_pulled_at_ms, listing.job, std::nullopt, std::nullopt});
            continue;
        }

        const auto peers = counted(job.peers.newest_at_ms, now_ms);
        std::optional<std::int64_t> newest = own_newest_ms(listing, job.journal, now_ms);
        if (peers) newest = newest ? std::max(*newest, *peers) : *peers;
        if (!newest) {
            // Names without any instant at all: nothing will ever date them.
            if (free_to_go)
                plan.erase.push_back(
                    PlannedErase{listing.roster_pulled_at_ms, listing.job, std::nullopt, std::nullopt});
            else
                plan.waiting.push_back(listing.job);
            continue;
        }
        if (!today) continue;
        if (age_ms(now_ms, *newest) <= youngest_aged_ms) continue;

        switch (job.jobs.kind) {
            case JobsReading::Kind::listed_with_date:
                if (!job.jobs.date || !(*job.jobs.date < *today)) continue;
                break;
            case JobsReading::Kind::listed_without_date:
                break;
            case JobsReading::Kind::not_listed:
                if (job.journal.events == 0 && job.peers.events == 0) {
                    plan.unplaced.push_back(listing.job);
                    continue;
                }
                break;
            case JobsReading::Kind::unreadable:
                plan.unplaced.push_back(listing.job);
                continue;
        }
        if (free_to_go)
            aged_erase.push_back(PlannedErase{listing.roster_pulled_at_ms, listing.job, job.jobs.kind, job.jobs.date});
        else
            aged_waiting.push_back(listing.job);
    }

    if (!today) {
        plan.aged_rule = AgedRule{AgedRule::Kind::no_date, 0};
    } else {
        const std::size_t aged = aged_erase.size() + aged_waiting.size();
        if (aged <= most_aged_erases) {
            plan.erase.insert(plan.erase.end(), aged_erase.begin(), aged_erase.end());
            plan.waiting.insert(plan.waiting.end(), aged_waiting.begin(), aged_waiting.end());
            plan.aged_rule = AgedRule{AgedRule::Kind::taken, 0};
        } else {
            plan.unplaced.clear();
            const auto counted_aged =
                static_cast<std::uint32_t>(std::min<std::size_t>(aged, std::numeric_limits<std::uint32_t>::max()));
            plan.aged_rule = AgedRule{AgedRule::Kind::withheld, counted_aged};
        }
    }

    sort_by_job(plan.erase, [](const PlannedErase& e) { return e.job; });
    sort_by_job(plan.waiting, [](const JobId& j) { return j; });
    sort_by_job(plan.unplaced, [](const JobId& j) { return j; });
    return plan;
}

}  // namespace zev::sweep
