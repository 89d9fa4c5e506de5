/*
 * Tests the rules for when an upload run may start, then the task that follows them. Runs is a
 * state machine without a clock: ask() returns true when the caller must start a run, and ended()
 * returns true when an occasion owed meanwhile means running again at once. Between runs it keeps
 * the last stop, the next knock time and the back-off. The RunTask tests put a scripted engine
 * behind it and check what was called, how often and in what order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/src/upload_life/run.hpp"
#include "desktop/src/upload_life/runs.hpp"

namespace zev::upload::life {
namespace ZEV_TEST_FILE {

using std::chrono::seconds;
// Set off from the clock's zero, so a time left at its default can't be mistaken for the start of
// a test.
const Instant t0 = Instant{} + std::chrono::hours(1);
const RunOutcome ran_out{RunOutcome::RanOut{}};
const RunOutcome unreachable{QueueStop{QueueStop::Unreachable{}}};
const RunOutcome refused{QueueStop{QueueStop::LoginRefused{}}};

TEST(Runs, ASecondPressDuringARunIsOwedAndServedWhenItEnds) {
    Runs runs;
    EXPECT_TRUE(runs.ask(Occasion::Press, t0));
    EXPECT_FALSE(runs.ask(Occasion::Press, t0));
    EXPECT_EQ(runs.owed(), Occasion::Press);
    // True means the owed press has already been turned into a new run, so running() stays true
    // and the caller has to end that one too.
    EXPECT_TRUE(runs.ended(ran_out, 0, t0));
    EXPECT_TRUE(runs.running());
    EXPECT_FALSE(runs.ended(ran_out, 0, t0));
    EXPECT_FALSE(runs.running());
}

TEST(Runs, AnOwedPressIsNeverReplacedByAnotherOccasion) {
    Runs runs;
    ASSERT_TRUE(runs.ask(Occasion::Launched, t0));
    // There is a single place for an owed occasion: the press below takes it over from JobsListed,
    // and Woke then fails to take it from the press.
    EXPECT_FALSE(runs.ask(Occasion::JobsListed, t0));
    EXPECT_EQ(runs.owed(), Occasion::JobsListed);
    EXPECT_FALSE(runs.ask(Occasion::Press, t0));
    EXPECT_EQ(runs.owed(), Occasion::Press);
    EXPECT_FALSE(runs.ask(Occasion::Woke, t0));
    EXPECT_EQ(runs.owed(), Occasion::Press);
}

TEST(Runs, AnUnreachableStopDeclinesQuietOccasionsUntilTheKnockTimeButNotAPress) {
    Runs runs;
    ASSERT_TRUE(runs.ask(Occasion::Press, t0));
    EXPECT_FALSE(runs.ended(unreachable, 0, t0));
    EXPECT_EQ(runs.knock_at(), t0 + seconds(30));
    for (Occasion quiet : {Occasion::Launched, Occasion::JobsListed, Occasion::Woke, Occasion::WayBack}) {
        EXPECT_FALSE(runs.ask(quiet, t0 + seconds(29)));
        // A false from ask() is a refusal here, not a debt, as no run is going that could serve it
        // later.
        EXPECT_FALSE(runs.running());
    }
    EXPECT_FALSE(runs.knock_due(true, t0 + seconds(29)));
    EXPECT_TRUE(runs.knock_due(true, t0 + seconds(30)));
    EXPECT_FALSE(runs.knock_due(false, t0 + seconds(30)));
    // The limit is inclusive: at exactly 30 s the quiet occasion is let through, having been
    // refused at 29 s.
    EXPECT_TRUE(runs.ask(Occasion::WayBack, t0 + seconds(30)));
    EXPECT_FALSE(runs.knock_due(true, t0 + seconds(30)));  // a run is going

    // A second object is needed because the first now has a run going, and a press there would
    // merely be owed.
    Runs pressed;
    ASSERT_TRUE(pressed.ask(Occasion::Launched, t0));
    pressed.ended(unreachable, 0, t0);
    const auto resets = pressed.resets();
    EXPECT_TRUE(pressed.ask(Occasion::Press, t0 + seconds(1)));
    // The press wipes the stop and its knock time, and the raised count lets an observer see that
    // this happened.
    EXPECT_EQ(pressed.resets(), resets + 1);
    EXPECT_EQ(pressed.stop(), std::nullopt);
    EXPECT_EQ(pressed.knock_at(), std::nullopt);
}

TEST(Runs, TheBackOffDoublesOnlyWithoutProgressAndNeverPassesFifteenMinutes) {
    Runs runs;
    ASSERT_TRUE(runs.ask(Occasion::Launched, t0));
    runs.ended(unreachable, 0, t0);
    EXPECT_EQ(runs.knock_at(), t0 + seconds(30));
    // The answered knock's run stops the same way without progress.
    ASSERT_TRUE(runs.ask(Occasion::WayBack, t0 + seconds(30)));
    runs.ended(unreachable, 0, t0 + seconds(40));
    // The wait doubles to 60 s and counts from the end of the run: 40 + 60 = 100.
    EXPECT_EQ(runs.knock_at(), t0 + seconds(100));
    // Had it made progress, the wait would be back to 30 s.
    ASSERT_TRUE(runs.ask(Occasion::WayBack, t0 + seconds(100)));
    runs.ended(unreachable, 5, t0 + seconds(110));
    // Progress of 5 brings the wait back to 30 s, so 110 + 30 = 140.
    EXPECT_EQ(runs.knock_at(), t0 + seconds(140));
    // Unanswered knocks: 60, 120, 240, 480, 900, 900 s apart.
    Instant now = t0 + seconds(140);
    // The wait stands at 30 s, so the first unanswered knock gives 60; after 480 the doubled 960
    // is cut to 900 and stays there.
    for (int wait : {60, 120, 240, 480, 900, 900, 900}) {
        runs.unanswered(now);
        EXPECT_EQ(runs.knock_at(), now + seconds(wait));
        now += seconds(wait);
    }
}

TEST(Runs, ARefusedLoginBlocksEveryOccasionButSignIn) {
    Runs runs;
    ASSERT_TRUE(runs.ask(Occasion::Launched, t0));
    runs.ended(refused, 0, t0);
    for (Occasion occasion : {Occasion::Press, Occasion::Launched, Occasion::WayBack, Occasion::Woke})
        EXPECT_FALSE(runs.ask(occasion, t0 + std::chrono::hours(5)));
    EXPECT_FALSE(runs.owed());
    EXPECT_TRUE(runs.ask(Occasion::SignInDone, t0));
    EXPECT_EQ(runs.stop(), std::nullopt);
}

TEST(Runs, ANotKeptStopIsRecordedButBlocksNothing) {
    Runs runs;
    ASSERT_TRUE(runs.ask(Occasion::Launched, t0));
    // The stop keeps its text, and the comparison below includes it.
    runs.ended(RunOutcome{QueueStop{QueueStop::NotKept{"bad queue"}}}, 0, t0);
    EXPECT_EQ(runs.stop(), (QueueStop{QueueStop::NotKept{"bad queue"}}));
    EXPECT_TRUE(runs.ask(Occasion::JobsListed, t0));
}

TEST(Runs, AnEngineAlreadyRunningLeavesTheStopAndKnockAndStillServesTheOwed) {
    Runs kept;
    ASSERT_TRUE(kept.ask(Occasion::Launched, t0));
    kept.ended(unreachable, 0, t0);
    ASSERT_TRUE(kept.ask(Occasion::WayBack, t0 + seconds(30)));
    EXPECT_FALSE(kept.ask(Occasion::Woke, t0 + seconds(30)));
    // The engine was busy with another run, so this outcome says nothing about the network. Stop
    // and knock time stay as they were, at 30 s and not counted afresh from 31 s, while the owed
    // Woke still starts a run.
    EXPECT_TRUE(kept.ended(RunOutcome{RunOutcome::AlreadyRunning{}}, 0, t0 + seconds(31)));
    EXPECT_EQ(kept.stop(), (QueueStop{QueueStop::Unreachable{}}));
    EXPECT_EQ(kept.knock_at(), t0 + seconds(30));
}

TEST(Runs, SigningOutForgetsTheStopButLeavesTheRunGoing) {
    Runs runs;
    ASSERT_TRUE(runs.ask(Occasion::Launched, t0));
    runs.ended(unreachable, 0, t0);
    // Raises the back-off to 60 s, so that the 30 s found after signing out shows a reset.
    runs.unanswered(t0 + seconds(30));
    ASSERT_TRUE(runs.ask(Occasion::Press, t0 + seconds(31)));
    EXPECT_FALSE(runs.ask(Occasion::Woke, t0 + seconds(31)));
    runs.signed_out();
    EXPECT_TRUE(runs.running());
    EXPECT_FALSE(runs.owed());
    EXPECT_EQ(runs.back_off(), seconds(30));
    // The owed Woke was dropped, so nothing follows, but the outcome of the run that was still
    // going is recorded as usual.
    EXPECT_FALSE(runs.ended(refused, 0, t0 + seconds(32)));
    EXPECT_EQ(runs.stop(), (QueueStop{QueueStop::LoginRefused{}}));
}

// A fake engine: each run answers the next scripted outcome and adds the
// scripted progress; it counts usage sends.
struct FakeEngine : QueueEngine {
    std::optional<std::string> login = "acct-1";
    std::vector<RunOutcome> outcomes;
    std::vector<std::uint64_t> progress;
    std::uint64_t total = 0;
    std::size_t runs = 0;
    int usage_sent = 0;
    std::vector<std::string> calls;
    std::function<void()> during_run;

    std::uint64_t progress_total() override { return total; }
    std::optional<std::string> whose() override { return login; }
    RunOutcome run(const std::string& who) override {
        // The hook comes before the counter moves and before the call is recorded, so it sees runs
        // equal to 0 during the first run and can hold a run back from the record.
        if (during_run) during_run();
        calls.push_back("run " + who);
        const auto i = runs++;
        if (i < progress.size()) total += progress[i];
        // Runs beyond the script end as ran out and add no progress, so a test lists just the
        // outcomes it cares about.
        return i < outcomes.size() ? outcomes[i] : ran_out;
    }
    void send_usage() override { ++usage_sent; }
    void pause_signed_out() override { calls.push_back("pause"); }
    void changed() override { calls.push_back("changed"); }
    void forget_logins() override { calls.push_back("forget"); }
};

TEST(RunTask, RunsTheQueueSendsUsageAndServesAnOccasionOwedMeanwhile) {
    Runs runs;
    FakeEngine engine;
    Instant now = t0;
    MonotonicClock clock = [&] { return now; };
    engine.outcomes = {unreachable, ran_out};
    engine.progress = {0, 3};
    // Presses during the first run alone; pressing in every run would owe another each time and
    // the task would not finish.
    engine.during_run = [&] {
        if (engine.runs == 0) {
            EXPECT_FALSE(runs.ask(Occasion::Press, now));
        }
    };
    // The press is served although the first run ended unreachable, giving two runs and two usage
    // sends from one call.
    EXPECT_EQ(run_task(runs, engine, clock, Occasion::Launched), 2u);
    EXPECT_EQ(engine.usage_sent, 2);
    EXPECT_EQ(runs.stop(), std::nullopt);
    EXPECT_FALSE(runs.running());
}

TEST(RunTask, WithNobodySignedInARunEndsPausedAndClearsTheStop) {
    Runs runs;
    ASSERT_TRUE(runs.ask(Occasion::Launched, t0));
    runs.ended(RunOutcome{QueueStop{QueueStop::NotKept{"x"}}}, 0, t0);
    FakeEngine engine;
    engine.login.reset();
    // A stop of the not-kept kind blocks nothing, so the run starts and is counted, but with no
    // login it ends before the engine's run is called.
    EXPECT_EQ(run_task(runs, engine, [] { return t0; }, Occasion::JobsListed), 1u);
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(engine.usage_sent, 0);
    EXPECT_EQ(runs.stop(), std::nullopt);
}

TEST(RunTask, ADeclinedOccasionRunsNothing) {
    Runs runs;
    ASSERT_TRUE(runs.ask(Occasion::Launched, t0));
    runs.ended(refused, 0, t0);
    FakeEngine engine;
    EXPECT_EQ(run_task(runs, engine, [] { return t0; }, Occasion::Press), 0u);
    EXPECT_TRUE(engine.calls.empty());
}

TEST(RunTask, RetryAnswersNullAtOnceAndSigningOutTellsTheEngineInOrder) {
    ipc::Runtime runtime(1);
    auto engine = std::make_shared<FakeEngine>();
    std::mutex gate;
    // Locked before the retry, so the worker stops in the hook until the test lets it go.
    gate.lock();
    engine->during_run = [&] { std::lock_guard wait(gate); };
    Lifecycle life{std::make_shared<Runs>(), engine, [] { return t0; }, &runtime};
    EXPECT_EQ(retry_uploads(life), json::Out(nullptr));  // answered while the run is held
    // These three calls are made on the test's thread while the run is held. The mutex also orders
    // access to the shared list: the worker adds its entry after the unlock.
    uploads_signed_out(life);
    gate.unlock();
    // Waits for the released run to finish, so its entry is in the list when it is compared.
    runtime.join();
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"pause", "changed", "forget", "run acct-1"}));
}

}  // namespace
}  // namespace zev::upload::life
