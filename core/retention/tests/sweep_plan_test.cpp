#include "core/retention/sweep_plan.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zev::sweep {
namespace ZEV_TEST_FILE {

constexpr std::int64_t day_ms = 86400000;
// 2024-06-01T00:00:00Z
constexpr std::int64_t now = 1717200000000;
const CalendarDate today = *CalendarDate::make(2024, 6, 1);

HeldRoster held(std::int64_t job, std::optional<std::int64_t> pulled, ListingState state = ListingState::held) {
    HeldRoster h;
    h.listing = ListedJob{pulled, pulled, JobId{job}, true, state};
    h.jobs = JobsReading::listed(std::nullopt);
    return h;
}

std::vector<std::int64_t> ids(const std::vector<JobId>& list) {
    std::vector<std::int64_t> out;
    for (const auto& j : list) out.push_back(j.value);
    return out;
}

std::vector<std::int64_t> ids(const std::vector<PlannedErase>& list) {
    std::vector<std::int64_t> out;
    for (const auto& e : list) out.push_back(e.job.value);
    return out;
}

TEST(SweepPlanInstants, ValidityFutureClampAndSaturatingAge) {
    EXPECT_FALSE(valid_instant(1577836799999));
    EXPECT_TRUE(valid_instant(1577836800000));
    EXPECT_EQ(counted_instant(now + 1, now), 1577836800000);
    EXPECT_EQ(counted_instant(now, now), now);
    EXPECT_EQ(age_ms(std::numeric_limits<std::int64_t>::max(), -10), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(age_ms(std::numeric_limits<std::int64_t>::min(), 10), std::numeric_limits<std::int64_t>::min());
}

TEST(SweepPlan, WithoutDateOnlyEndedAndUndatableJobsGo) {
    std::vector<HeldRoster> rosters{
        held(7, now - 400 * day_ms),                      // old but no date: stays
        held(3, std::nullopt, ListingState::ended),       // ended: goes
        held(5, 1577836799999, ListingState::no_roster),  // only a meaningless instant: undatable, goes
        held(9, 1577836800000),                           // counts: stays
    };
    HeldRoster no_names = held(1, std::nullopt, ListingState::ended);
    no_names.listing.holds_names = false;
    rosters.push_back(no_names);
    HeldRoster unreadable = held(2, std::nullopt, ListingState::unreadable);
    rosters.push_back(unreadable);

    const SweepPlan plan = sweep_plan(rosters, true, now, std::nullopt);
    EXPECT_EQ(ids(plan.erase), (std::vector<std::int64_t>{3, 5}));
    EXPECT_EQ(plan.erase[0], (PlannedErase{std::nullopt, JobId{3}, std::nullopt, std::nullopt}));
    EXPECT_EQ(plan.erase[1].roster_pulled_at_ms, 1577836799999);
    EXPECT_TRUE(plan.waiting.empty());
    EXPECT_TRUE(plan.unplaced.empty());
    EXPECT_EQ(plan.aged_rule.kind, AgedRule::Kind::no_date);
}

TEST(SweepPlan, ThirtyDayBoundary) {
    struct Case {
        std::int64_t age;
        bool aged;
    };
    constexpr Case cases[] = {{2591999999, false}, {2592000000, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        const SweepPlan plan = sweep_plan({held(4, now - c.age)}, true, now, today);
        EXPECT_EQ(plan.erase.size(), c.aged ? 1u : 0u);
        EXPECT_EQ(plan.aged_rule.kind, AgedRule::Kind::taken);
    }
}

TEST(SweepPlan, FutureInstantCountsAsStartOf2020) {
    // Pulled "in the future": it counts as 2020-01-01, years before now.
    HeldRoster future = held(4, now + 10 * day_ms);
    const SweepPlan plan = sweep_plan({future}, true, now, today);
    ASSERT_EQ(plan.erase.size(), 1u);
    EXPECT_EQ(plan.erase[0].roster_pulled_at_ms, now + 10 * day_ms);
}

TEST(SweepPlan, NewerJournalOrPeersKeepAnOldPullYoung) {
    HeldRoster by_journal = held(1, now - 100 * day_ms);
    by_journal.journal.newest_at_ms = now - day_ms;
    HeldRoster by_peers = held(2, now - 100 * day_ms);
    by_peers.peers.newest_at_ms = now - day_ms;
    HeldRoster only_peers = held(3, std::nullopt, ListingState::no_roster);
    only_peers.peers = PeersActivity{now - 40 * day_ms, 2};
    const SweepPlan plan = sweep_plan({by_journal, by_peers, only_peers}, true, now, today);
    EXPECT_EQ(ids(plan.erase), (std::vector<std::int64_t>{3}));
}

TEST(SweepPlan, JobsReadingPlacesAgedJobs) {
    const std::int64_t old = now - 60 * day_ms;
    struct Case {
        const char* name;
        JobsReading reading;
        std::uint64_t journal_events;
        const char* lands;  // "erase", "stays", "unplaced"
    };
    const Case cases[] = {
        {"shoot date before today", JobsReading::listed(CalendarDate::make(2024, 5, 31)), 0, "erase"},
        {"shoot date today", JobsReading::listed(today), 0, "stays"},
        {"shoot date ahead", JobsReading::listed(CalendarDate::make(2024, 9, 1)), 0, "stays"},
        {"listed without date", JobsReading::listed(std::nullopt), 0, "erase"},
        {"not listed, events on record", JobsReading{JobsReading::Kind::not_listed, {}}, 3, "erase"},
        {"not listed, no events", JobsReading{JobsReading::Kind::not_listed, {}}, 0, "unplaced"},
        {"jobs cache unreadable", JobsReading{JobsReading::Kind::unreadable, {}}, 5, "unplaced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldRoster h = held(8, old);
        h.jobs = c.reading;
        h.journal.events = c.journal_events;
        const SweepPlan plan = sweep_plan({h}, true, now, today);
        EXPECT_EQ(plan.erase.size(), std::string_view(c.lands) == "erase" ? 1u : 0u);
        EXPECT_EQ(plan.unplaced.size(), std::string_view(c.lands) == "unplaced" ? 1u : 0u);
        if (!plan.erase.empty()) {
            EXPECT_EQ(plan.erase[0].jobs, c.reading.kind);
            EXPECT_EQ(plan.erase[0].date, c.reading.date);
        }
    }
}

TEST(SweepPlan, NineAgedCandidatesEraseNoneAndEmptyUnplaced) {
    std::vector<HeldRoster> rosters;
    for (std::int64_t job = 9; job >= 1; --job) rosters.push_back(held(job, now - 90 * day_ms));
    HeldRoster unplaced = held(20, now - 90 * day_ms);
    unplaced.jobs = JobsReading{JobsReading::Kind::unreadable, {}};
    rosters.push_back(unplaced);
    rosters.push_back(held(30, std::nullopt, ListingState::ended));

    const SweepPlan withheld = sweep_plan(rosters, true, now, today);
    EXPECT_EQ(ids(withheld.erase), (std::vector<std::int64_t>{30}));  // the ended job still goes
    EXPECT_TRUE(withheld.unplaced.empty());
    EXPECT_EQ(withheld.aged_rule, (AgedRule{AgedRule::Kind::withheld, 9}));

    rosters.erase(rosters.begin());  // eight left, taken in job order
    const SweepPlan taken = sweep_plan(rosters, true, now, today);
    EXPECT_EQ(ids(taken.erase), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 30}));
    EXPECT_EQ(ids(taken.unplaced), (std::vector<std::int64_t>{20}));
    EXPECT_EQ(taken.aged_rule.kind, AgedRule::Kind::taken);
}

TEST(SweepPlan, DrainHoldsJobsBackUnlessIgnored) {
    HeldRoster unsettled_ended = held(1, std::nullopt, ListingState::ended);
    unsettled_ended.journal.unsettled = true;
    HeldRoster undrained = held(2, std::nullopt, ListingState::no_roster);
    undrained.journal.records = 4;
    undrained.drained = 3;
    HeldRoster drained = held(3, std::nullopt, ListingState::no_roster);
    drained.journal.records = 4;
    drained.drained = 4;
    HeldRoster aged_undrained = held(4, now - 90 * day_ms);
    aged_undrained.journal.records = 1;
    // An ended job that may not go yet but is young stays, neither erased nor waiting.
    HeldRoster young_ended = held(5, now - day_ms, ListingState::ended);
    young_ended.journal.records = 1;

    const std::vector<HeldRoster> rosters{unsettled_ended, undrained, drained, aged_undrained, young_ended};
    const SweepPlan guarded = sweep_plan(rosters, false, now, today);
    EXPECT_EQ(ids(guarded.erase), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(ids(guarded.waiting), (std::vector<std::int64_t>{1, 2, 4}));

    const SweepPlan ignored = sweep_plan(rosters, true, now, today);
    EXPECT_EQ(ids(ignored.erase), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(ignored.waiting.empty());
}

TEST(SweepPlanOwnNewest, PullThenJournal) {
    const JournalSummary journal{now - day_ms, 1, false, 1};
    EXPECT_EQ(
        own_newest_ms(ListedJob{std::nullopt, now - 5 * day_ms, JobId{1}, true, ListingState::held}, journal, now),
        now - day_ms);
    EXPECT_EQ(own_newest_ms(ListedJob{std::nullopt, 5, JobId{1}, true, ListingState::held}, journal, now),
              now - day_ms);
    EXPECT_EQ(own_newest_ms(ListedJob{}, JournalSummary{}, now), std::nullopt);
}

}  // namespace
}  // namespace zev::sweep
