/*
 * Checks the loop that drives upload rounds until a job ends or halts, with the rounds themselves
 * replaced by small scripted functions. A test gives a scripted round and a scripted platform
 * side, lets the loop run, and then compares the result, the number of rounds, the naps on the
 * fake clock and the upload record. What a round reports steers the loop: items that ended on a
 * wait come back, a round without movement leads to a nap, and a halt is either recovered from or
 * returned as the error. The last tests take the interruption check and the nap on their own, with
 * real threads where waking matters.
 */
#include "desktop/src/upload/engine/rounds.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "desktop/src/upload/engine/tests/support/run_fixture.hpp"

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;
using testing::frame;
using testing::RunFixture;

const PhotoId P = *PhotoId::parse("0f8fad5b-d9cb-469f-a165-70867728950e");

// The platform side of the rounds, scripted.
struct FakeWork final : RoundsWork {
    // Answers are taken from the front, one per close; an empty queue answers Done, which lets the
    // job end.
    std::deque<Close> closes;
    int closes_asked = 0;
    int albums_listed = 0;
    // Returned on every ask and not used up, so once set it stops the loop at its next check.
    std::optional<ledger::Halt> spending;
    provider::JobPasswords listed{JobId{7}, {}};

    std::optional<ledger::Halt> still_spending(JobRun&) override { return spending; }
    Close close(JobRun&, Tallies&, Checks&) override {
        ++closes_asked;
        if (closes.empty()) return Close{Close::Done{}};
        Close next = std::move(closes.front());
        closes.pop_front();
        return next;
    }
    std::optional<ledger::Halt> albums_again(JobRun&) override {
        ++albums_listed;
        return std::nullopt;
    }
    std::expected<provider::JobPasswords, ledger::Halt> passwords(JobRun&, PasswordId) override { return listed; }
};

// Sets up a job that has already begun: live, with its begun event recorded and run number 1.
// Tests pass the same 1 to rounds, and a discard entry has to carry JobId{7} and that number to
// hit this run.
struct RoundsFixture : RunFixture {
    std::shared_ptr<ledger::Ledgers> ledgers = std::make_shared<ledger::Ledgers>();
    Uploads engine{jobs::Where::under("/nowhere"), nullptr, nullptr, ledgers, clock};
    FakeWork work;
    std::unique_ptr<JobRun> run;

    explicit RoundsFixture(std::vector<provider::UploadFrame> frames = {}) {
        run = RunFixture::run(plan(std::move(frames)));
        run->live = true;
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_FALSE(run->append({Event::Begun{1}}));
        run->run_number.set(1);
    }

    std::vector<std::chrono::milliseconds> naps() const { return clock.sleeps(); }
};

// A round that ends every item on `wait`, moving or not.
Round ending_on(Wait wait, bool moved, int* rounds_run = nullptr) {
    // wait and moved are copied into the round, but the counter is held as a pointer, so it must
    // outlive the returned function. A null pointer means that nobody counts.
    return [wait, moved, rounds_run](JobRun&, std::vector<WorkItem> items, const Need&, Tallies&, Checks&) {
        if (rounds_run) ++*rounds_run;
        RoundEnd end;
        for (WorkItem& item : items) end.ended.emplace_back(std::move(item), wait);
        end.moved = moved;
        return end;
    };
}

// A round that settles every item.
Round settling(Uploads& engine) {
    return [&engine](JobRun& run, std::vector<WorkItem> items, const Need&, Tallies& tallies, Checks&) {
        // Finishing with no failure settles the frame in the tallies. The empty end that follows
        // then leaves the loop nothing to bring back.
        for (const WorkItem& item : items) finish(engine, run, tallies, item.work, std::nullopt);
        return RoundEnd{};
    };
}

// Without items no round runs, but the close is still asked once before the ended event is
// written, which clears in_progress.
TEST(EngineRounds, AnEmptyJobGoesStraightToItsEndedEvent) {
    RoundsFixture f;
    int rounds_run = 0;
    auto done = rounds(f.engine, *f.run, 1, f.work, ending_on(Wait{Wait::Nothing{}}, true, &rounds_run));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->ending, ledger::Ending::ended);
    EXPECT_TRUE(done->failed.empty());
    EXPECT_EQ(rounds_run, 0);
    EXPECT_EQ(f.work.closes_asked, 1);
    EXPECT_FALSE(f.ledger->read()->in_progress);
}

// The discard is found before the platform is asked for anything. The record stays in progress,
// because a discarded run writes no ended event here.
TEST(EngineRounds, ADiscardedPressEndsBeforeAnyCloseOrRound) {
    RoundsFixture f({frame("a")});
    f.engine.discards.lock()->insert({JobId{7}, 1});
    int rounds_run = 0;
    auto done = rounds(f.engine, *f.run, 1, f.work, ending_on(Wait{Wait::Nothing{}}, true, &rounds_run));
    EXPECT_EQ(done.error(), ledger::Halt::job(ledger::JobStop::Discarded{}));
    EXPECT_EQ(rounds_run, 0);
    EXPECT_EQ(f.work.closes_asked, 0);
    EXPECT_TRUE(f.ledger->read()->in_progress);
}

TEST(EngineRounds, StalledRoundsBackOffThenTheQueueStopsUnreachable) {
    RoundsFixture f({frame("a")});
    int rounds_run = 0;
    auto done = rounds(f.engine, *f.run, 1, f.work, ending_on(Wait{Wait::Waited{AlbumId{3}}}, false, &rounds_run));
    EXPECT_EQ(done.error(), ledger::Halt::queue(ledger::QueueStop::Unreachable{}));
    EXPECT_EQ(rounds_run, 9);
    // The naps double from 2 seconds and are capped at 60, where the next doubling would give 64.
    // Eight naps lie between nine rounds; the ninth stalled round is not followed by another nap
    // but stops the queue.
    EXPECT_EQ(f.naps(), (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));
}

TEST(EngineRounds, ARoundThatMovesResetsTheBackOff) {
    RoundsFixture f({frame("a")});
    int turn = 0;
    Round round = [&](JobRun&, std::vector<WorkItem> items, const Need&, Tallies&, Checks&) {
        ++turn;
        RoundEnd end;
        if (turn == 5) return end;  // the frame's item is dropped: nothing left, the pass closes
        for (WorkItem& item : items) end.ended.emplace_back(std::move(item), Wait{Wait::Waited{AlbumId{3}}});
        // Only the third round moves. It is followed by no nap, and the next stall starts again at
        // 2 seconds where it would otherwise have reached 8.
        end.moved = turn == 3;
        return end;
    };
    ASSERT_TRUE(rounds(f.engine, *f.run, 1, f.work, round));
    // Stalls after rounds 1 and 2, round 3 moved, a stall after round 4.
    EXPECT_EQ(f.naps(), (std::vector<std::chrono::milliseconds>{2s, 4s, 2s}));
}

// Every round reports movement, so the back-off never ends this; a limit on how often one frame
// may come back does. The first round and ten repeats make 11, and then the frame is recorded as
// failed. The job itself still ends normally, with the failure in both its result and the record.
TEST(EngineRounds, AFrameThatKeepsComingBackDoesNotSettle) {
    RoundsFixture f({frame("a")});
    int rounds_run = 0;
    auto done = rounds(f.engine, *f.run, 1, f.work, ending_on(Wait{Wait::Album{AlbumId{3}}}, true, &rounds_run));
    ASSERT_TRUE(done);
    EXPECT_EQ(rounds_run, 11);
    ASSERT_EQ(done->failed.size(), 1u);
    EXPECT_EQ(done->failed[0].first, "a");
    EXPECT_EQ(done->failed[0].second, FrameFailure{FrameFailure::DidNotSettle{}});
    const auto failures = f.ledger->read()->failures;
    EXPECT_TRUE(failures.contains("a"));
}

TEST(EngineRounds, AnAskedNapComesBeforeTheNextRound) {
    RoundsFixture f({frame("a")});
    int turn = 0;
    Round round = [&](JobRun&, std::vector<WorkItem> items, const Need& need, Tallies&, Checks&) {
        RoundEnd end;
        if (++turn == 1) {
            for (WorkItem& item : items)
                end.ended.emplace_back(std::move(item), Wait{Wait::Listing{AlbumId{3}, true, true}});
            end.moved = false;
        } else {
            // The wait's album must reach the next round through need. A missing entry makes at
            // throw, which also fails the test.
            EXPECT_TRUE(need.albums.at(AlbumId{3}));
        }
        return end;
    };
    ASSERT_TRUE(rounds(f.engine, *f.run, 1, f.work, round));
    EXPECT_EQ(f.naps(), (std::vector<std::chrono::milliseconds>{15s}));
}

// Each halt carries the item back, so the frame is still there to try. The first two halts list
// the albums again and go on; the third returns AlbumNotFound without another listing, which keeps
// a lasting fault from looping for ever.
TEST(EngineRounds, AlbumGoneRecoversTwiceThenStops) {
    RoundsFixture f({frame("a")});
    Round gone = [](JobRun&, std::vector<WorkItem> items, const Need&, Tallies&, Checks&) {
        RoundEnd end;
        end.carried = std::move(items);
        end.halt = ledger::Halt(ledger::Halt::AlbumGone{});
        return end;
    };
    auto done = rounds(f.engine, *f.run, 1, f.work, gone);
    EXPECT_EQ(done.error(), ledger::Halt::job(ledger::JobStop::AlbumNotFound{}));
    EXPECT_EQ(f.work.albums_listed, 2);
}

TEST(EngineRounds, PasswordGoneRecoversOnceWhileItIsStillActive) {
    RoundsFixture f({frame("a")});
    // The last value marks the password as active. The platform still lists it so, which makes the
    // first halt worth one more try; the same halt again then ends the job.
    f.work.listed.passwords = {provider::JobPassword{std::nullopt, PasswordId{9}, true}};
    Round gone = [](JobRun&, std::vector<WorkItem> items, const Need&, Tallies&, Checks&) {
        RoundEnd end;
        end.carried = std::move(items);
        end.halt = ledger::Halt(ledger::Halt::PasswordGone{PasswordId{9}});
        return end;
    };
    EXPECT_EQ(rounds(f.engine, *f.run, 1, f.work, gone).error(),
              ledger::Halt::job(ledger::JobStop::PasswordsChanged{PasswordId{9}}));

    // A second fixture, because the first run has used up its recovery. Here the password is
    // listed as inactive, so the loop stops after a single round with the same error.
    RoundsFixture g({frame("a")});
    g.work.listed.passwords = {provider::JobPassword{std::nullopt, PasswordId{9}, false}};
    int rounds_run = 0;
    Round once = [&](JobRun& run, std::vector<WorkItem> items, const Need& need, Tallies& tallies, Checks& checks) {
        ++rounds_run;
        return gone(run, std::move(items), need, tallies, checks);
    };
    EXPECT_EQ(rounds(g.engine, *g.run, 1, g.work, once).error(),
              ledger::Halt::job(ledger::JobStop::PasswordsChanged{PasswordId{9}}));
    EXPECT_EQ(rounds_run, 1);
}

// The ended event may only be written on top of the rows the run knows of. The first close adds a
// row through the ledger directly, so the write does not fit and the loop makes another pass. In
// the second close the run reads the record again, after which the ended event goes through.
TEST(EngineRounds, ARecordMovedOnBeforeTheEndTakesOneMorePass) {
    RoundsFixture f({frame("a")});
    // The close appends behind the run's back once, so the ended event finds more rows.
    struct MovingWork final : RoundsWork {
        FakeWork inner;
        std::shared_ptr<ledger::UploadLedger> ledger;
        int closes = 0;
        std::optional<ledger::Halt> still_spending(JobRun& run) override { return inner.still_spending(run); }
        Close close(JobRun& run, Tallies&, Checks&) override {
            if (++closes == 1) {
                EXPECT_TRUE(ledger->append(std::vector<Event>{Event::Failed{"x"}}, 5));
            }
            if (closes == 2) {
                EXPECT_FALSE(run.reload());
            }
            return Close{Close::Done{}};
        }
        std::optional<ledger::Halt> albums_again(JobRun& run) override { return inner.albums_again(run); }
        std::expected<provider::JobPasswords, ledger::Halt> passwords(JobRun& run, PasswordId p) override {
            return inner.passwords(run, p);
        }
    } moving;
    // The same ledger object the run writes to; with another one the extra row would not get in
    // the run's way.
    moving.ledger = f.ledger;
    auto done = rounds(f.engine, *f.run, 1, moving, settling(f.engine));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->ending, ledger::Ending::ended);
    EXPECT_EQ(moving.closes, 2);
}

// Whether the job may still spend is asked before a round starts, so a signed-out halt comes back
// as it is and the frame is never handed over.
TEST(EngineRounds, ASignedOutRoundEndsWithoutRunning) {
    RoundsFixture f({frame("a")});
    f.work.spending = ledger::Halt::paused(ledger::Pause::SignedOut{});
    int rounds_run = 0;
    auto done = rounds(f.engine, *f.run, 1, f.work, ending_on(Wait{Wait::Nothing{}}, true, &rounds_run));
    EXPECT_EQ(done.error(), ledger::Halt::paused(ledger::Pause::SignedOut{}));
    EXPECT_EQ(rounds_run, 0);
}

TEST(EngineRounds, RecordedFramesOutsideThePlanAreWorkedUnlessHidden) {
    RoundsFixture f({frame("a")});
    // These two events leave "old" sent and answered but not settled, and the plan knows only "a".
    // The loop must add it from the record, after the planned frames, and put its album 4 into
    // need.
    ASSERT_FALSE(f.run->append(
        {Event::Sending{"old", AlbumId{4}, "o.jpg", "d", {1, 1}, {1, 1}, std::nullopt, std::nullopt, std::nullopt},
         Event::Answered{"old", P}}));
    std::vector<std::string> seen;
    std::map<AlbumId, bool> albums;
    Round round = [&](JobRun& run, std::vector<WorkItem> items, const Need& need, Tallies& tallies, Checks&) {
        albums = need.albums;
        for (const WorkItem& item : items) {
            seen.push_back(run.name_of(item.work));
            // Settling the items here ends the pass, so seen and albums hold what a single round
            // was given.
            finish(f.engine, run, tallies, item.work, std::nullopt);
        }
        return RoundEnd{};
    };
    ASSERT_TRUE(rounds(f.engine, *f.run, 1, f.work, round));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "old"}));
    EXPECT_EQ(albums, (std::map<AlbumId, bool>{{AlbumId{4}, true}}));
}

// The three reasons are added from weakest to strongest and none is removed in between, so each
// check shows the newer one winning: discard over halt, then stop over both.
TEST(EngineInterruption, TheStopFlagComesFirst) {
    RoundsFixture f;
    f.run->halt(ledger::Halt::job(ledger::JobStop::JobNotFound{}));
    EXPECT_EQ(interruption(f.engine, *f.run), ledger::Halt::job(ledger::JobStop::JobNotFound{}));
    f.engine.discards.lock()->insert({JobId{7}, 1});
    EXPECT_EQ(interruption(f.engine, *f.run), ledger::Halt::job(ledger::JobStop::Discarded{}));
    f.run->stop_asked = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(interruption(f.engine, *f.run), ledger::Halt(ledger::Halt::Stopped{}));
    // A nap sleeps its whole length and never reads the slot.
    f.run->stop_asked->store(false);
    // With the flag down and the discard gone, only the halt from the first line of the test is
    // left for the nap to ignore.
    f.engine.discards.lock()->clear();
    EXPECT_EQ(nap(f.engine, *f.run, 2s), std::nullopt);
    EXPECT_EQ(f.naps(), (std::vector<std::chrono::milliseconds>{2s}));
}

// A clock whose time stands still: a sleep ends only when its wake-up rings,
// or when the test lets it go.
class StillClock final : public net::Clock {
public:
    // The time never moves, so a deadline 60 seconds ahead is never reached by waiting. If the nap
    // ends, something woke it.
    Instant now() const override { return Instant{} + std::chrono::hours(1); }
    std::int64_t wall_ms() const override { return 1'780'000'000'000; }
    void sleep_until(Instant) override {
        std::unique_lock hold(mutex_);
        let_go_.wait(hold, [&] { return gone_; });
    }
    void sleep_until_woken(Instant, const net::Wakeup& wakeup, std::uint64_t seen) override {
        // The limit is an hour of real time, far beyond the 20 seconds the test waits, so it
        // cannot pass for a wake-up.
        wakeup.wait_until(std::chrono::steady_clock::now() + std::chrono::hours(1), seen);
    }
    void let_go() {
        {
            std::lock_guard hold(mutex_);
            // The flag is set under the lock and stays set, so a sleep that starts after this call
            // returns at once and does not miss the signal.
            gone_ = true;
        }
        let_go_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable let_go_;
    bool gone_ = false;
};

// A Stop, a discarded press and quitting each end a nap between rounds at
// once: each rings or closes the engine's waits.
TEST(EngineInterruption, StopDiscardAndQuitEndANapAtOnce) {
    enum class Way { stop, discard, quit };
    struct Case {
        Way way;
        ledger::Halt halt;
    };
    for (const Case& c : {Case{Way::stop, ledger::Halt(ledger::Halt::Stopped{})},
                          Case{Way::discard, ledger::Halt::job(ledger::JobStop::Discarded{})},
                          Case{Way::quit, ledger::Halt(ledger::Halt::Stopped{})}}) {
        SCOPED_TRACE(static_cast<int>(c.way));
        RoundsFixture f;
        StillClock still;
        Job job;
        job.id = JobId{7};
        JobRun::Setup setup;
        setup.clock = &still;
        setup.file = f.file;
        // Built by hand and not through the fixture, because this run needs the clock that stands
        // still. Job id and run number match the discard entry used below.
        auto run = JobRun::make(std::move(job), std::nullopt, f.plan({}), f.ledger, f.tuning, std::move(setup));
        run->live = true;
        run->run_number.set(1);
        run->stop_asked = std::make_shared<std::atomic<bool>>(false);

        std::promise<std::optional<ledger::Halt>> answered;
        auto answer = answered.get_future();
        // Declared after the run, the clock and the promise, so it is joined before they are
        // destroyed. The test does not wait for the nap to begin, so the answer must be the same
        // whether the signal comes before or during the sleep.
        std::jthread napping([&] { answered.set_value(nap(f.engine, *run, 60s)); });
        switch (c.way) {
            case Way::stop:
                // The reason is stored before the waits are rung. The other way round, a woken nap
                // could look, find nothing and go back to sleep.
                run->stop_asked->store(true);
                f.engine.changed();
                break;
            case Way::discard:
                f.engine.discards.lock()->insert({JobId{7}, 1});
                f.engine.changed();
                break;
            case Way::quit:
                // Quitting sets neither the flag nor a discard; closing the waits is enough by
                // itself, and the nap answers Stopped as it does for a stop.
                f.engine.close_waits();
                break;
        }
        // Not a timing: a nap still sleeping out its minute fails here.
        const bool ended = answer.wait_for(20s) == std::future_status::ready;
        // Comes before the assertion, because a failed ASSERT returns at once and the thread's
        // destructor would then wait for a sleep that nobody ends.
        still.let_go();
        ASSERT_TRUE(ended);
        EXPECT_EQ(answer.get(), c.halt);
    }
}

}  // namespace
}  // namespace zev::upload::engine
