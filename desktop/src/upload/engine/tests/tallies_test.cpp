/*
 * Checks how finished work moves between the settled and failed tallies while the progress shown
 * by the engine keeps step. finish records a result, reopen and take_up pull a frame back out by
 * name, and aside digests a check's result into the next work items or a halt. The fixture gives
 * each test one engine, one run with two planned frames and empty tallies. Later tests cover the
 * scope guards for working names and flights, the timing of rereads, and two threads wanting the
 * same album at once.
 */
#include "desktop/src/upload/engine/tallies.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "desktop/src/upload/engine/album_tasks.hpp"
#include "desktop/src/upload/engine/tests/support/run_fixture.hpp"
#include "core/support/tests/support/spin.hpp"

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;
using testing::frame;
using testing::RunFixture;

// The parse result is dereferenced unchecked during static initialisation, so this text has to
// stay a well-formed id.
const PhotoId P = *PhotoId::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
const FrameFailure did_not_settle{FrameFailure::DidNotSettle{}};

// The plan fixes what the indexes mean throughout: Work::at(0) is frame "a", with password 1 and
// album "Class", and Work::at(1) is frame "b", with neither.
struct TalliesFixture : RunFixture {
    std::shared_ptr<ledger::Ledgers> ledgers = std::make_shared<ledger::Ledgers>();
    // Members are initialised in the order they are declared, so `ledgers` has to stay above the
    // engine that receives it. The clock belongs to the base class and already exists by now.
    Uploads engine{jobs::Where::under("/nowhere"), nullptr, nullptr, ledgers, clock};
    std::unique_ptr<JobRun> run;
    Tallies tallies;

    TalliesFixture() {
        // The member `run` hides the base class's method of the same name, hence the qualified
        // call.
        run = RunFixture::run(plan({frame("a", {PasswordId{1}}, "Class"), frame("b")}));
        // Progress has to exist before finished() or shown_failed() is called, as both dereference
        // it without a check.
        engine.note([](Reading& r) { r.progress = Progressing::of(JobId{7}); });
    }
    std::uint64_t finished() { return engine.reading.lock()->progress->finished; }
    std::vector<std::pair<std::string, FrameFailure>> shown_failed() { return engine.reading.lock()->progress->failed; }
};

// settled holds one entry per frame, but the finished count goes up on each call: two calls for
// "a" leave one entry and a count of 2.
TEST(EngineTallies, FinishingTwiceKeepsOneSettledEntry) {
    TalliesFixture f;
    finish(f.engine, *f.run, f.tallies, Work::at(0), std::nullopt);
    finish(f.engine, *f.run, f.tallies, Work::at(0), std::nullopt);
    EXPECT_EQ(f.tallies.settled.size(), 1u);
    EXPECT_EQ(f.finished(), 2u);
}

TEST(EngineTallies, ReopeningAFrameThatFailedTwice) {
    TalliesFixture f;
    // The table is keyed by the lower-case album name, so frame "a", planned for "Class", resolves
    // to album 5.
    f.run->album_ids_by_key.lock()->emplace("class", AlbumId{5});
    f.tallies.close_albums = {AlbumId{5}, AlbumId{6}};
    finish(f.engine, *f.run, f.tallies, Work::at(0), did_not_settle);
    finish(f.engine, *f.run, f.tallies, Work::at(1), did_not_settle);
    finish(f.engine, *f.run, f.tallies, Work::at(0), FrameFailure{FrameFailure::Unreadable{}});
    EXPECT_EQ(f.finished(), 3u);

    // Failures are appended without merging, so the list is a, b, a at this point. Reopening "a"
    // removes both of its entries but lowers the finished count by just one, from 3 to 2. It also
    // takes album 5 out of close_albums, since that album has work again, and leaves album 6
    // alone.
    EXPECT_EQ(reopen(f.engine, *f.run, f.tallies, "a"), Work::at(0));
    EXPECT_EQ(f.tallies.failed, (std::vector<std::pair<std::string, FrameFailure>>{{"b", did_not_settle}}));
    EXPECT_EQ(f.shown_failed(), f.tallies.failed);
    EXPECT_EQ(f.finished(), 2u);
    EXPECT_EQ(f.tallies.close_albums, std::set<AlbumId>{AlbumId{6}});

    EXPECT_EQ(reopen(f.engine, *f.run, f.tallies, "a"), std::nullopt);  // neither settled nor failed
    EXPECT_EQ(f.finished(), 2u);
    // A frame outside the plan has no index, so it is tracked by name and comes back as named
    // work.
    finish(f.engine, *f.run, f.tallies, Work::named("old"), std::nullopt);
    EXPECT_EQ(reopen(f.engine, *f.run, f.tallies, "old"), Work::named("old"));
}

TEST(EngineTallies, TheFourthTakeUpFailsASettledFrame) {
    TalliesFixture f;
    // Three rounds of settling and taking up are allowed, and each hands the frame back with its
    // count at 0.
    for (int i = 0; i < 3; ++i) {
        finish(f.engine, *f.run, f.tallies, Work::at(0), std::nullopt);
        EXPECT_EQ(take_up(f.engine, *f.run, f.tallies, "a"), (WorkItem{Work::at(0), 0}));
    }
    finish(f.engine, *f.run, f.tallies, Work::at(0), std::nullopt);
    // The fourth take-up returns no work. It moves the frame from settled to failed as
    // did-not-settle, which ends what could otherwise go round for ever.
    EXPECT_EQ(take_up(f.engine, *f.run, f.tallies, "a"), std::nullopt);
    EXPECT_TRUE(f.tallies.settled.empty());
    EXPECT_EQ(f.tallies.failed, (std::vector<std::pair<std::string, FrameFailure>>{{"a", did_not_settle}}));
    EXPECT_EQ(f.shown_failed(), f.tallies.failed);
}

TEST(EngineTallies, AFrameListedToFixIsLeftSettled) {
    TalliesFixture f;
    // append returns a value that tests false on success. These events bring "b" to the point
    // where the record lists it to be fixed.
    ASSERT_FALSE(f.run->append(
        {Event::Begun{2},
         Event::Sending{"b", AlbumId{1}, "b.jpg", "d", {1, 1}, {1, 1}, std::nullopt, std::nullopt, std::nullopt},
         Event::Answered{"b", P}, Event::ToFix{"b", P, "b.jpg", ledger::Fix{ledger::Fix::MaybeDuplicate{}}, {}}}));
    // Three take-ups are already used, so the next would fail an ordinary settled frame. Being
    // listed to fix comes first, and "b" stays settled.
    f.tallies.take_ups["b"] = 3;
    finish(f.engine, *f.run, f.tallies, Work::at(1), std::nullopt);
    EXPECT_EQ(take_up(f.engine, *f.run, f.tallies, "b"), std::nullopt);
    EXPECT_TRUE(f.tallies.settled.contains("b"));
    EXPECT_TRUE(f.tallies.failed.empty());
}

TEST(EngineTallies, CheckResults) {
    TalliesFixture f;
    Checks checks;
    checks.frame_check_running = true;
    // A frame check returns its items with their counts. "b" comes in with 3 and goes out again
    // with 4, while "a" at 10 has used up its tries and is failed instead.
    auto items = aside(f.engine, *f.run, f.tallies, checks,
                       CheckResult{CheckResult::FrameCheck{{WorkItem{Work::at(0), 10}, WorkItem{Work::at(1), 3}}, {}}});
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, (std::vector<WorkItem>{WorkItem{Work::at(1), 4}}));
    EXPECT_EQ(f.tallies.failed, (std::vector<std::pair<std::string, FrameFailure>>{{"a", did_not_settle}}));
    EXPECT_FALSE(checks.frame_check_running);

    // A halted frame check loses no work.
    auto halted = aside(
        f.engine, *f.run, f.tallies, checks,
        CheckResult{CheckResult::FrameCheck{{WorkItem{Work::at(1), 2}}, ledger::Halt(ledger::Halt::AlbumGone{})}});
    EXPECT_EQ(halted.error(), ledger::Halt(ledger::Halt::AlbumGone{}));
    // The items are parked in taken_up with the count still at 2, so a halted check doesn't use up
    // a try.
    EXPECT_EQ(checks.taken_up, (std::vector<WorkItem>{WorkItem{Work::at(1), 2}}));

    // A password check without names: newly checked the first time only.
    checks.queued = {PasswordId{1}};
    ASSERT_TRUE(
        aside(f.engine, *f.run, f.tallies, checks, CheckResult{CheckResult::PasswordCheck{PasswordId{1}, {}, {}}}));
    EXPECT_EQ(checks.newly_checked, std::set<PasswordId>{PasswordId{1}});
    // Emptied so that the repeat of the same check can show that password 1 isn't added a second
    // time.
    checks.newly_checked.clear();
    ASSERT_TRUE(
        aside(f.engine, *f.run, f.tallies, checks, CheckResult{CheckResult::PasswordCheck{PasswordId{1}, {}, {}}}));
    EXPECT_TRUE(checks.newly_checked.empty());
    EXPECT_TRUE(checks.queued.empty());

    // With names: settled frames and frames not filed are taken up.
    finish(f.engine, *f.run, f.tallies, Work::at(1), std::nullopt);
    finish(f.engine, *f.run, f.tallies, Work::named("x"), FrameFailure{FrameFailure::NotFiled{500}});
    auto again =
        aside(f.engine, *f.run, f.tallies, checks,
              CheckResult{CheckResult::PasswordCheck{PasswordId{2}, {}, std::vector<std::string>{"b", "x", "a"}}});
    ASSERT_TRUE(again);
    // "b" is settled and "x" failed as not filed, so both return with a fresh count of 0, in the
    // order named. "a" failed as did-not-settle earlier in this test, and that kind of failure
    // isn't taken up.
    EXPECT_EQ(*again, (std::vector<WorkItem>{WorkItem{Work::at(1), 0}, WorkItem{Work::named("x"), 0}}));

    // A halted password check queues the password again.
    auto later = aside(
        f.engine, *f.run, f.tallies, checks,
        CheckResult{CheckResult::PasswordCheck{PasswordId{3}, ledger::Halt::paused(ledger::Pause::Renewing{}), {}}});
    EXPECT_FALSE(later);
    EXPECT_EQ(checks.queue.back(), PasswordId{3});
}

TEST(EngineGuards, WorkingHoldsTheNameInTheWorkingSet) {
    TalliesFixture f;
    {
        Working a(*f.run, "a");
        // Moving the guard hands the name over. The set must still hold "a" while `moved` lives,
        // and be empty once both guards have been destroyed.
        Working moved = std::move(a);
        EXPECT_EQ(f.run->working_set(), std::set<std::string>{"a"});
    }
    EXPECT_TRUE(f.run->working_set().empty());
}

TEST(EngineGuards, GoingKeepsTheMostBytesSent) {
    TalliesFixture f;
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(3000);
    f.engine.job_counts.lock()->emplace(std::pair{JobId{7}, std::string("a")}, 4000);
    // The bytes sent are capped by the flight's last number, and the larger of that and the
    // earlier count is kept. For "a", 3000 is under the cap of 5000 but below the 4000 already
    // counted, so 4000 stays. For "b", 3000 is capped to 2000, and no earlier count exists.
    f.engine.flying.lock()->emplace(1, Flight{JobId{7}, "a", progress, 5000});
    f.engine.flying.lock()->emplace(2, Flight{JobId{7}, "b", progress, 2000});
    {
        Going going(f.engine, 1);
    }
    {
        Going going(f.engine, 2);
    }
    {
        Going gone(f.engine, 9);
    }  // no such flight: nothing changes
    EXPECT_TRUE(f.engine.flying.lock()->empty());
    auto counts = f.engine.job_counts.copy();
    EXPECT_EQ(counts.at({JobId{7}, "a"}), 4000u);
    EXPECT_EQ(counts.at({JobId{7}, "b"}), 2000u);
}

TEST(EngineTallies, FailDoneMovesOnlyASettledFrame) {
    TalliesFixture f;
    fail_done(f.engine, f.tallies, "a", did_not_settle);
    EXPECT_TRUE(f.tallies.failed.empty());
    finish(f.engine, *f.run, f.tallies, Work::at(0), std::nullopt);
    // With no progress to show, the failure must still reach the tallies.
    f.engine.note([](Reading& r) { r.progress.reset(); });
    fail_done(f.engine, f.tallies, "a", did_not_settle);
    EXPECT_EQ(f.tallies.failed.size(), 1u);
}

TEST(EngineRereads, TimedFromTheRunsStart) {
    TalliesFixture f;
    f.clock.advance(1500ms);
    // The run was made before the clock moved, so the reread is stamped 1500, the milliseconds
    // since its start.
    reread(f.engine, *f.run, AlbumId{4}, Rereading::refreshed);
    EXPECT_EQ(f.engine.rereads.lock()->back(), (Reread{JobId{7}, AlbumId{4}, 1500, Rereading::refreshed}));
}

// The album side of making: one album made when two tasks want it at once.
struct CountingAlbums final : AlbumWork {
    // Atomic because the second task polls it from its own thread while the first is inside
    // make_album.
    std::atomic<int> made{0};
    std::shared_future<void> second_started;
    std::expected<AlbumId, ledger::Halt> make_album(JobRun& run, const std::string&) override {
        ++made;
        // The first make goes on only once the second task has come for the
        // key's making lock to wait on it (a fourth share of the lock besides
        // the run's table, the first task and this look), or, were the lock
        // not taken, has come to make the album itself.
        EXPECT_EQ(second_started.wait_for(60s), std::future_status::ready);
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        bool second_came = false;
        while (!(second_came = run.making("class 4a").use_count() >= 4 || made.load() > 1) &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(second_came) << "the second task never came for the album";
        return AlbumId{77};
    }
    std::expected<AlbumPrepared, ledger::Halt> prepare_album(JobRun&, AlbumId, bool flag, bool planned) override {
        EXPECT_TRUE(flag);
        EXPECT_TRUE(planned);
        return AlbumPrepared{};
    }
};

TEST(EngineAlbumTasks, AnAlbumIsMadeOnceWhenTwoTasksWantIt) {
    TalliesFixture f;
    CountingAlbums albums;
    std::promise<void> started;
    albums.second_started = started.get_future().share();
    // launch::async forces real threads; a deferred task would not start until get() and the two
    // would never overlap.
    auto first = std::async(std::launch::async, [&] { return make_task(*f.run, albums, "class 4a", "Class 4A"); });
    auto second = std::async(std::launch::async, [&] {
        // The second task holds back until the first is inside make_album, then sets the promise
        // that lets the first go on to look for it. Both use the key "class 4a" though their
        // titles differ in case, so they compete for one album.
        EXPECT_TRUE(zev::spin_until([&] { return albums.made.load() != 0; }));
        started.set_value();
        return make_task(*f.run, albums, "class 4a", "Class 4a");
    });
    Made one = first.get();
    Made two = second.get();
    EXPECT_EQ(albums.made.load(), 1);
    EXPECT_EQ(one.made->first, AlbumId{77});
    EXPECT_EQ(two.made->first, AlbumId{77});
    EXPECT_EQ(f.run->album_ids_by_key.copy(), (std::map<std::string, AlbumId>{{"class 4a", AlbumId{77}}}));
}

// The first attempt is refused and must not leave the key locked or recorded, so the second
// reaches make_album and gets album 8. The third finds the id in the run's table, which is why
// tries ends at 2 after three calls.
TEST(EngineAlbumTasks, AFailedMakeLeavesTheKeyFreeToTryAgain) {
    TalliesFixture f;
    struct Refusing final : AlbumWork {
        int tries = 0;
        std::expected<AlbumId, ledger::Halt> make_album(JobRun&, const std::string&) override {
            if (++tries == 1)
                return std::unexpected(ledger::Halt::job(ledger::JobStop::AlbumNotMade{
                    provider::ProviderError::of(provider::ProviderError::Kind::refused, 418)}));
            return AlbumId{8};
        }
        std::expected<AlbumPrepared, ledger::Halt> prepare_album(JobRun&, AlbumId, bool, bool) override {
            return AlbumPrepared{};
        }
    } albums;
    EXPECT_FALSE(make_task(*f.run, albums, "k", "K").made);
    EXPECT_EQ(make_task(*f.run, albums, "k", "K").made->first, AlbumId{8});
    // Known now: no platform request.
    EXPECT_EQ(make_task(*f.run, albums, "k", "K").made->first, AlbumId{8});
    EXPECT_EQ(albums.tries, 2);
}

}  // namespace
}  // namespace zev::upload::engine
