/*
 * Sweeps one account's roster folder and checks which jobs are erased, which are held back and
 * why. The sweep asks a callback about a job before erasing it, and the tests use that call both
 * to claim an upload in progress and to change files between the listing and the erase. Files,
 * closing markers and generation counts are then compared with what the report says. An ended job,
 * or one with no instant at all, can go without a calendar date, while an old live roster needs
 * one.
 */
#include "store/retention/sweep.hpp"

#include <gtest/gtest.h>

#include "store/cache/annex.hpp"
#include "store/cache/closing_marker.hpp"
#include "store/cache/jobs_cache.hpp"
#include "store/fs/files.hpp"
#include "store/retention/closing.hpp"
#include "store/retention/tests/retention_fixture.hpp"

namespace zev::store::retention {
namespace ZEV_TEST_FILE {

using namespace zev::store::retention::testing;
using namespace zev::event::testing;
using cache::roster_cache::CloseControl;

// 64-bit, so that 400 * day_ms, which is 34560000000, does not overflow a 32-bit int.
constexpr std::int64_t day_ms = 86400000;
// The start of 2024-06-01 in UTC, the day the aged-jobs test passes as today, so instants and
// calendar date agree.
constexpr std::int64_t now = 1717200000000;

class Sweep : public ::testing::Test {
protected:
    TempDir tmp;
    std::filesystem::path folder = tmp.path() / "Rosters" / "anna";
    std::filesystem::path journals = tmp.path() / "Journals" / "root";
    std::filesystem::path jobs = tmp.path() / "Jobs" / "anna" / "jobs.json";
    AccountContext account{folder, "anna", test_key(), journals, jobs};
    FakePeerStores peers;
    // Runs inside the keeps callback with the job being asked about. Calling an empty
    // std::function throws, hence the check in sweep().
    std::function<void(JobId)> before_erase;

    std::filesystem::path roster(std::int64_t job) { return cache::roster_cache::roster_path(folder, JobId{job}); }
    // The defaults leave out the drain guard, the calendar date and uploads, so a test switches on
    // just what it is about.
    SweepReport sweep(bool ignore_drain = true, std::optional<CalendarDate> today = std::nullopt,
                      std::set<std::int64_t> uploading = {}) {
        // Runs the hook before answering, so a file the hook changes is already changed when the
        // sweep goes on to erase.
        const auto keeps = [&](JobId job) {
            if (before_erase) before_erase(job);
            return uploading.contains(job.value);
        };
        return sweep_holding(account, ignore_drain, keeps, now, today, std::nullopt, peers);
    }
};

// Keeps the reported order, so comparisons check the order as well as the ids.
std::vector<std::int64_t> ids(const std::vector<JobId>& list) {
    std::vector<std::int64_t> out;
    for (const auto& j : list) out.push_back(j.value);
    return out;
}

TEST_F(Sweep, ErasesEndedAndUndatableNamesAndKeepsLiveRosters) {
    // Ended, but the close could not remove the roster.
    put(roster(3), roster_text("anna", 3, now - 400 * day_ms));
    ASSERT_TRUE(cache::roster_cache::write_closing_marker(roster(3), now - day_ms, CloseControl::done));
    // A count of 1 is already on disk and the erase adds to it, so job 3 ends at 2, while job 4
    // has no count file and ends at 1.
    put(generation_beside(roster(3)), "1");
    put(journals / "3" / "peers" / "P.state", "{}");
    // Only a codes cache, no instant anywhere.
    put(folder / "4.roster.codes");
    // A live roster, old, but no calendar date is given.
    put(roster(5), roster_text("anna", 5, now - 400 * day_ms));

    const SweepReport report = sweep();
    EXPECT_EQ(ids(report.erased), (std::vector<std::int64_t>{3, 4}));
    EXPECT_TRUE(report.not_erased.empty());
    EXPECT_TRUE(report.guarded.empty());
    // Job 5 was pulled 400 days ago and still stays, because the aged rule is not applied without
    // a date; the report gives that as the reason.
    EXPECT_EQ(report.aged_rule.kind, zev::sweep::AgedRule::Kind::no_date);
    EXPECT_FALSE(stands(roster(3)));
    EXPECT_TRUE(cache::roster_cache::closing(roster(3)));  // the sweep leaves the marker
    EXPECT_EQ(generation(roster(3)), (Generation{Generation::Kind::count, 2}));
    EXPECT_FALSE(stands(journals / "3" / "peers"));
    EXPECT_FALSE(stands(folder / "4.roster.codes"));
    EXPECT_EQ(generation(roster(4)), (Generation{Generation::Kind::count, 1}));
    EXPECT_FALSE(stands(folder / "4.roster.closing"));  // never ended, never marked
    EXPECT_TRUE(stands(roster(5)));
}

TEST_F(Sweep, GuardsUploadsWalkUpsAndMovedRosters) {
    // The done marker would let these three be erased, as it does job 3 in the test above, so what
    // stops them here is the upload, the walk-up or the moved roster.
    for (std::int64_t job : {6, 7, 8}) {
        put(roster(job), roster_text("anna", job, now - day_ms));
        ASSERT_TRUE(cache::roster_cache::write_closing_marker(roster(job), now, CloseControl::done));
    }
    put(cache::annex::annex_path(roster(7)), annex_text("anna", 7, {unsent_row("a")}, 1));
    // Job 8's roster is pulled again after the listing, before the erase.
    before_erase = [&](JobId job) {
        // The pull instant moves from now - day_ms to now - 1. That is still before the marker's
        // now, so the erase is stopped by the roster differing from the listed one, not by a pull
        // later than the close.
        if (job.value == 8) put(roster(8), roster_text("anna", 8, now - 1));
    };

    const SweepReport report = sweep(true, std::nullopt, {6});
    EXPECT_TRUE(report.erased.empty());
    EXPECT_EQ(ids(report.uploading), (std::vector<std::int64_t>{6}));
    // Asserted rather than expected, because indexing an empty list below would be undefined
    // behaviour.
    ASSERT_EQ(report.guarded.size(), 1u);
    EXPECT_EQ(report.guarded[0].first, JobId{7});
    EXPECT_EQ(report.guarded[0].second.kind, SweepGuard::Kind::walk_ups);
    EXPECT_EQ(report.guarded[0].second.unanswered, 1u);
    ASSERT_EQ(report.not_erased.size(), 1u);
    EXPECT_EQ(report.not_erased[0].first, JobId{8});
    EXPECT_EQ(report.not_erased[0].second.kind, RosterCacheSweep::Kind::roster_moved);
    for (std::int64_t job : {6, 7, 8}) {
        EXPECT_TRUE(stands(roster(job)));
        // A job that is held back must not have its generation raised; no count file was put down,
        // so it still reads as the default.
        EXPECT_EQ(generation(roster(job)), Generation{});
    }
}

TEST_F(Sweep, DrainGuardsWhenNotIgnored) {
    // Names without any instant, and a journal that will not read: held back.
    put(folder / "9.roster.codes");
    put(journals / "9" / "journal.jsonl", "{torn");
    // Names without any instant, and records the drain has not handed on.
    put(folder / "10.roster.codes");
    put(journals / "10" / "journal.jsonl", journal_text("D", 10, {ev("D", 1, clock_sync(), 5)}));
    const SweepReport report = sweep(/*ignore_drain=*/false);
    ASSERT_EQ(report.guarded.size(), 2u);
    // Jobs come in numeric order, 9 before 10, although 10.roster.codes would sort first as text.
    EXPECT_EQ(report.guarded[0].second.kind, SweepGuard::Kind::unsettled);
    EXPECT_EQ(report.guarded[1].second.kind, SweepGuard::Kind::draining);
    EXPECT_TRUE(report.erased.empty());

    // The guarded sweep left the files in place, so the same two jobs can be swept again with the
    // drain ignored.
    EXPECT_EQ(ids(sweep(/*ignore_drain=*/true).erased), (std::vector<std::int64_t>{9, 10}));
}

TEST_F(Sweep, AgedJobsErasedWithADateUnlessTheJobsCacheMoved) {
    const CalendarDate today = *CalendarDate::make(2024, 6, 1);
    // Both jobs are dated 2024-03-01, 92 days before today, and their rosters are equally old, so
    // the later change to job 2 is what separates their outcomes.
    Job listed_a{JobId{1},     "A",          "a",         std::nullopt, CalendarDate::make(2024, 3, 1),
                 std::nullopt, std::nullopt, std::nullopt};
    Job listed_b{JobId{2},     "B",          "b",         std::nullopt, CalendarDate::make(2024, 3, 1),
                 std::nullopt, std::nullopt, std::nullopt};
    ASSERT_TRUE(cache::jobs_cache::write(jobs, std::vector<Job>{listed_a, listed_b}, now, true));
    put(roster(1), roster_text("anna", 1, now - 60 * day_ms));
    put(roster(2), roster_text("anna", 2, now - 60 * day_ms));
    // Waits until the sweep asks about job 2, then moves its shoot date to 2024-07-01, after
    // today. The date that made the job look aged no longer holds by the time of the erase.
    before_erase = [&](JobId job) {
        if (job.value != 2) return;
        listed_b.shoot_date = CalendarDate::make(2024, 7, 1);
        // A failed ASSERT in a lambda returns from the lambda alone, and the test body carries on.
        ASSERT_TRUE(cache::jobs_cache::write(jobs, std::vector<Job>{listed_a, listed_b}, now, true));
    };
    const SweepReport report = sweep(true, today);
    EXPECT_EQ(ids(report.erased), (std::vector<std::int64_t>{1}));
    ASSERT_EQ(report.not_erased.size(), 1u);
    EXPECT_EQ(report.not_erased[0].second.kind, RosterCacheSweep::Kind::jobs_moved);
    // The rule counts as taken even though one of its jobs was refused late: this kind tells
    // whether the rule was applied, not whether its erases succeeded.
    EXPECT_EQ(report.aged_rule.kind, zev::sweep::AgedRule::Kind::taken);
}

TEST_F(Sweep, AFolderThatWillNotListIsOnlyAListingFault) {
    // A plain file in the folder's place makes the listing fail, and the report then names no job
    // as erased, guarded or refused.
    put(folder);
    const SweepReport report = sweep();
    ASSERT_TRUE(report.listing_fault);
    EXPECT_EQ(report.listing_fault->kind(), RosterCacheFault::Kind::could_not_be_read);
    EXPECT_TRUE(report.erased.empty() && report.guarded.empty() && report.not_erased.empty());
}

}  // namespace
}  // namespace zev::store::retention
