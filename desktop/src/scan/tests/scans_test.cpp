/*
 * These tests check the registry that gives out one slot shared by all jobs, so a scan, a folder
 * change or a re-read of one job keeps the others out. A successful take returns a guard that
 * frees the slot when released or destroyed; a refused take returns the current holder. Around the
 * slot they check waiting for it, asking a running scan to pause or cancel, and remembering
 * re-reads that are owed. Short tests of the announcer, the worker count and phone holder names
 * follow.
 */
#include "desktop/src/scan/scans.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "desktop/src/scan/run.hpp"

namespace zev::scan {
namespace ZEV_TEST_FILE {

constexpr JobId job_a{7};
constexpr JobId job_b{8};

// Nothing in these tests needs files, so the data directory does not have to exist. A new registry
// for each test, or each case, starts with a free slot.
std::unique_ptr<Scans> registry() { return Scans::make(Where::under("/nonexistent-zev-data")); }

struct Recording final : Telling {
    std::vector<ScanStep> steps;
    void step(ScanStep step) override { steps.push_back(std::move(step)); }
};

TEST(JobSlot, OneTakerAtATimeAndEachReleaseIsCounted) {
    auto scans = registry();
    auto first = scans->take_or_holder(job_a, kind::scan);
    ASSERT_TRUE(first);
    auto second = scans->take_or_holder(job_b, kind::folder_change);
    ASSERT_FALSE(second);
    // The refusal names the job and kind that hold the slot, not those that asked for it.
    EXPECT_EQ(second.error(), (Holder{job_a, kind::scan}));

    const std::uint64_t before = scans->freed_count();
    first->slot.release();
    first->slot.release();  // a second release of the same guard does nothing
    EXPECT_EQ(scans->freed_count(), before + 1);

    // Slots without a job (an install, the launch sweep) count too.
    {
        auto sweep = scans->take_or_holder(std::nullopt, kind::launch_sweep);
        ASSERT_TRUE(sweep);
        EXPECT_EQ(sweep->asks.ask->load(), ask::nothing);
    }
    // One explicit release and one guard leaving its block make two. The refused take and the
    // repeated release add nothing.
    EXPECT_EQ(scans->freed_count(), before + 2);
    EXPECT_TRUE(scans->take_or_holder(job_b, kind::folder_change));
}

TEST(JobSlot, TwoThreadsRacingGetExactlyOneSlot) {
    auto scans = registry();
    std::atomic<int> won{0};
    // The winner's guard is moved here so that it outlives its thread. If it were destroyed in the
    // thread, the slot would be free again and a later racer could also win. Each thread writes
    // only its own element, so no lock is needed.
    std::vector<std::optional<Taken>> kept(8);
    {
        // The threads are joined when this block ends, so the count is final before it is read.
        std::vector<std::jthread> racers;
        for (std::size_t i = 0; i < kept.size(); ++i)
            racers.emplace_back([&, i] {
                if (auto taken = scans->take_or_holder(JobId{static_cast<std::int64_t>(i)}, kind::scan)) {
                    ++won;
                    kept[i] = std::move(*taken);
                }
            });
    }
    EXPECT_EQ(won.load(), 1);
}

TEST(JobSlot, SettledWaitsOutOnlyTagRereadsAndSurveys) {
    auto scans = registry();
    scans->settled();  // free: at once

    {
        auto scan = scans->take_or_holder(job_a, kind::scan);
        ASSERT_TRUE(scan);
        // This thread holds the scan itself, so nobody could end it during a wait.
        scans->settled();  // a scan is not waited for
    }

    // A re-read that ends during the wait: the wait ends with it, and the
    // taker then gets the slot.
    auto reread = scans->take_or_holder(job_a, kind::tag_reread);
    ASSERT_TRUE(reread);
    std::promise<void> waiting;
    std::atomic<bool> told{false};
    std::atomic<bool> released{false};
    scans->on_settling([&] {
        // A promise can be set only once and a second set_value throws, so the flag lets only the
        // first call through.
        if (!told.exchange(true)) waiting.set_value();
    });
    // The thread releases the re-read only after the wait has been seen to start, which proves
    // that settled was really waiting. The 60 seconds only bound a failing run.
    std::jthread ender([&, seen = waiting.get_future()] {
        EXPECT_EQ(seen.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        // Set before the release: the other way round, settled could return and the check below
        // could run while the flag is still false.
        released = true;
        reread->slot.release();
    });
    scans->settled(std::chrono::seconds(60));
    EXPECT_TRUE(released);
    ender.join();
    EXPECT_TRUE(scans->take_or_holder(job_b, kind::scan));
}

TEST(JobSlot, SettledGivesUpAtItsLimitAndTheTakerIsRefused) {
    auto scans = registry();
    auto survey = scans->take_or_holder(job_a, kind::upload_survey);
    ASSERT_TRUE(survey);
    // The survey is held throughout, so the wait runs to its 30 ms limit. settled does not hand
    // over the slot; the caller learns that it is still taken from the refusal that follows.
    scans->settled(std::chrono::milliseconds(30));
    auto taker = scans->take_or_holder(job_b, kind::scan);
    ASSERT_FALSE(taker);
    EXPECT_EQ(taker.error().kind, kind::upload_survey);
}

TEST(JobSlot, AsksReachOnlyThisJobsRunningScan) {
    auto scans = registry();
    EXPECT_EQ(scans->ask(job_a, ask::pause, {}), Asked::not_scanning);
    {
        auto binding = scans->take_or_holder(job_a, kind::folder_change);
        // Holding the slot is not enough: the job's holder must be a scan, and the ask byte of a
        // folder change stays untouched.
        EXPECT_EQ(scans->ask(job_a, ask::cancel, {}), Asked::not_scanning);
        EXPECT_EQ(binding->asks.ask->load(), ask::nothing);
    }
    auto scan = scans->take_or_holder(job_a, kind::scan);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scans->ask(job_b, ask::pause, {}), Asked::another_jobs);
    EXPECT_EQ(scan->asks.ask->load(), ask::nothing);

    EXPECT_EQ(scans->ask(job_a, ask::pause, UploadLeft{1, 1}), Asked::asked);
    // A later ask replaces an earlier one, both the byte and the upload numbers that came with it.
    EXPECT_EQ(scans->ask(job_a, ask::cancel, UploadLeft{3, 0}), Asked::asked);
    EXPECT_EQ(scan->asks.ask->load(), ask::cancel);
    EXPECT_EQ(scan->asks.left->get(), (UploadLeft{3, 0}));
}

TEST(JobSlot, HoldersAsAJobSeesThem) {
    struct Case {
        std::optional<JobId> job;
        std::uint8_t kind;
        std::optional<SlotHolder> against_a;
        bool running_for_a;
        bool scanning_for_a;
    };
    // Only the job's own scan counts as scanning, while its folder change and codes count as
    // running. Its upload survey does not show at all, just like the work of another job or of
    // none.
    const Case cases[] = {
        {job_a, kind::scan, SlotHolder::this_scan, true, true},
        {job_a, kind::folder_change, SlotHolder::this_scan, true, false},
        {job_a, kind::codes, SlotHolder::this_codes, true, false},
        {job_a, kind::upload_survey, std::nullopt, false, false},
        {job_b, kind::scan, std::nullopt, false, false},
        {std::nullopt, kind::install, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        auto scans = registry();
        auto taken = scans->take_or_holder(c.job, c.kind);
        ASSERT_TRUE(taken);
        EXPECT_EQ(scans->holder_against(job_a), c.against_a);
        EXPECT_EQ(scans->running_for(job_a), c.running_for_a);
        EXPECT_EQ(scans->scanning_for(job_a), c.scanning_for_a);
    }
    EXPECT_EQ(holder_as_seen_by(Holder{job_a, kind::codes}, job_a), SlotHolder::this_codes);
    EXPECT_EQ(holder_as_seen_by(Holder{job_a, kind::tag_reread}, job_a), SlotHolder::this_scan);
    // Given a holder directly, work without a job is reported as other, whereas holder_against
    // returned nothing for the same install above.
    EXPECT_EQ(holder_as_seen_by(Holder{std::nullopt, kind::install}, job_a), SlotHolder::other);
}

TEST(ScanAnnouncer, TellsAPauseOrCancelOncePerRunAndNeverCouldNotKeep) {
    Recording told;
    AskByte byte{ask::could_not_keep};
    // The announcer looks at the byte on each notice, so the test drives it by changing the byte
    // between calls.
    Announcing announcer(told, byte);
    announcer.notice();
    EXPECT_TRUE(told.steps.empty());

    byte = ask::pause;
    announcer.notice();
    announcer.notice();
    byte = ask::cancel;  // a cancel after the pause was told is not told again
    announcer.notice();
    ASSERT_EQ(told.steps.size(), 1u);
    EXPECT_EQ(told.steps[0], ScanStep::pausing());
}

TEST(OwedRereads, OneEntryPerJobAndTheRunningRereadCounts) {
    auto scans = registry();
    scans->owe("ann", job_a, photo::TagInputs{"CODE=", std::nullopt});
    scans->owe("ann", job_b, photo::TagInputs{"CODE=", std::nullopt});
    // Owing the same job again replaces its entry and moves it to the end, so the order becomes
    // job_b, job_a. Forgiving under another name leaves the entries of "ann" alone.
    scans->owe("ann", job_a, photo::TagInputs{"CODE=", std::nullopt});
    scans->forgive("bob", job_a);
    auto owed = scans->take_owed();
    ASSERT_EQ(owed.size(), 2u);
    EXPECT_EQ(owed[0].job, job_b);
    EXPECT_EQ(owed[1].job, job_a);
    // Taking the list empties it, so a job taken from it no longer counts as owed.
    EXPECT_FALSE(scans->reread("ann", job_a));

    // Nothing is owed now, so only the slot held for job_a makes its re-read count.
    auto reread = scans->take_or_holder(job_a, kind::tag_reread);
    EXPECT_TRUE(scans->reread("ann", job_a));
    EXPECT_FALSE(scans->reread("ann", job_b));
}

TEST(ScanRegistry, FaultsReplaceEachOther) {
    auto scans = registry();
    EXPECT_EQ(scans->last_fault(), std::nullopt);
    scans->note_fault("first");
    scans->note_fault("second");
    EXPECT_EQ(scans->last_fault(), "second");
}

TEST(ScanWorkers, CountFollowsTheProcessorsOnline) {
    // The count follows the processors between a floor of 2 and a cap of 6: 3 gives 3, while 8 and
    // 12 both give 6. An unknown count or zero falls back to 2.
    const std::pair<std::optional<long>, unsigned> cases[] = {
        {1, 2}, {3, 3}, {8, 6}, {12, 6}, {std::nullopt, 2}, {0, 2},
    };
    for (const auto& [processors, workers] : cases) EXPECT_EQ(worker_count(processors), workers);
}

// Knows a single member, and only for the exact provider, studio and person, so any other lookup
// finds no name.
class Directory final : public ColleagueDirectory {
public:
    std::int64_t expires_at_ms() const override { return 1000; }
    std::optional<std::string> member(std::string_view provider, StudioId studio,
                                      std::string_view person) const override {
        if (provider == "gotphoto" && studio == StudioId{5} && person == "p2") return "Colleague";
        return std::nullopt;
    }
};

TEST(PhoneHolderName, OwnNameDirectoryMemberOrNothing) {
    Directory directory;
    // A name is found in two steps: the device leads to a person, and the person to a name. dev-1
    // leads to p1, the viewer, and dev-2 to p2, whom only the directory can name.
    const HolderSheet sheet{StudioId{5}, {{"dev-1", "p1"}, {"dev-2", "p2"}}};
    const HolderView view{"p1", "Me", &directory};
    EXPECT_EQ(holder_name(sheet, view, "dev-1", 5000), "Me");  // own phone: even past the expiry
    EXPECT_EQ(holder_name(sheet, view, "dev-2", 500), "Colleague");
    EXPECT_EQ(holder_name(sheet, view, "dev-2", 1001), std::nullopt);  // directory expired
    EXPECT_EQ(holder_name(sheet, view, "dev-9", 500), std::nullopt);
    // Without a studio the directory cannot be asked about p2, even though the device is known and
    // the directory has not expired.
    EXPECT_EQ(holder_name(HolderSheet{std::nullopt, sheet.person_of_device}, view, "dev-2", 500), std::nullopt);
}

}  // namespace
}  // namespace zev::scan
