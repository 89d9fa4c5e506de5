/*
 * Drives the queue run, the stop command and the commands that change the queue or a job's record,
 * with real queue and record files in a temporary directory. For the queue run, ScriptedWork
 * stands in for the jobs with prepared answers and CountingAwake counts the handles out and back,
 * so a test sees which jobs ran, what was left queued and whether the handles were released. The
 * commands and the run meet in the engine's lock-guarded state, such as discards, attempts, stops
 * and the reading, and in the files. The stop tests run stop_upload() on a second thread while
 * counted posts hold it back.
 */
#include "desktop/src/upload/engine/queue_run.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <future>
#include <thread>

#include "desktop/src/upload/engine/commands.hpp"
#include "net/tests/support/manual_clock.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "core/support/tests/support/spin.hpp"

namespace zev::upload::engine {
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;

const std::string login = "acct";

struct Fixture {
    // A leaked count is not waited for longer than `stall_limit`.
    explicit Fixture(std::chrono::seconds stall_limit = 1s)
        : tuned([&] {
              // Copies the engine's tuning and changes this one limit. `tuned` is declared before
              // `engine`, which is built from it.
              Tuning t = engine::tuning;
              t.stall_limit = stall_limit;
              return t;
          }()) {}

    fs::testing::TempDir tmp;
    zev::net::testing::ManualClock clock;
    std::shared_ptr<ledger::Ledgers> ledgers = std::make_shared<ledger::Ledgers>();
    Tuning tuned;
    Uploads engine{jobs::Where::under(tmp.path()), nullptr, nullptr, ledgers, clock, tuned};

    std::filesystem::path dir(JobId job) { return scan_dir::ScanDir::of(engine.dirs.scans, login, job)->path(); }
    // Makes the job's directory first, so a test can append to a record that does not exist yet.
    ledger::UploadLedger& record(JobId job) {
        std::filesystem::create_directories(dir(job));
        return *ledgers->of(dir(job));
    }
    // Begins `count` presses of the job; the last stays in progress.
    void begin(JobId job, int count = 1) {
        // Expects no press in progress when called: begin(a, 2) begins 1, ends 1 and begins 2.
        // Calling it again for the same job would begin on top of the open press.
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                const ledger::Event ended = ledger::Event::Ended{ledger::Settled::read_back, {}, {}};
                ASSERT_TRUE(record(job).append(std::span(&ended, 1), 1));
            }
            const ledger::Event begun = ledger::Event::Begun{};
            ASSERT_TRUE(record(job).append(std::span(&begun, 1), 1));
        }
    }
    // `press` may be empty, which makes an upload confirmed without a press number, one that
    // enqueue_pressed() refuses.
    upload::confirm::Prepared confirmed(JobId job, std::optional<std::uint32_t> press) {
        upload::confirm::Prepared p = upload::confirm::Prepared::nothing(job);
        p.press = press;
        return p;
    }
    // Replaces the whole queue; it does not add to it.
    void queue(std::vector<Queued> entries) { ASSERT_TRUE(confirm::queue::write(engine.dirs, login, entries)); }
    std::vector<Queued> queue() { return confirm::queue::read(engine.dirs, login).value(); }
    ledger::Record read(JobId job) { return record(job).read().value(); }
};

Job listed_job(JobId id) {
    Job job;
    job.id = id;
    return job;
}

// Hands out `answers` from the front, one per job() call. A test must provide one for each job it
// expects to run, since front() on an empty deque is undefined.
struct ScriptedWork final : QueueWork {
    bool signed_in = true;
    std::deque<std::expected<JobEnd, ledger::Halt>> answers;
    std::vector<JobId> ran;
    std::optional<RenewalCount> tokens() override {
        // No count means nobody is signed in, and the queue run pauses on it before taking a job.
        if (!signed_in) return std::nullopt;
        return std::make_shared<std::atomic<std::int32_t>>(0);
    }
    std::expected<JobEnd, ledger::Halt> job(const Queued& entry, const std::string&, const std::vector<Job>&) override {
        ran.push_back(entry.job);
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Lends out handles whose deleters lower the counts again, so a count of 0 after a run shows that
// the run let go of them on the way it ended.
struct CountingAwake final : Awake {
    std::atomic<int> awake{0};
    std::atomic<int> uploads{0};
    bool installing = false;
    std::shared_ptr<void> stay_awake() override {
        ++awake;
        // Holds a null pointer with a deleter. The deleter still runs when the last owner lets go,
        // but the handle itself tests false, so whoever takes it must hold it and not read null as
        // a refusal.
        return std::shared_ptr<void>(nullptr, [this](void*) { --awake; });
    }
    std::shared_ptr<void> begin_upload() override {
        if (installing) return nullptr;
        ++uploads;
        // This handle needs a real object, since null is how begin_upload() says an installation
        // is going on. The deleter therefore has to free the int as well as lower the count.
        return std::shared_ptr<void>(new int(0), [this](void* p) {
            --uploads;
            delete static_cast<int*>(p);
        });
    }
};

JobEnd done() { return JobEnd{Outcome{Outcome::Done{}}, Counts{3, 0, 0}}; }

TEST(QueueRun, RunsTheQueueToIdleAndKeepsAJobsStop) {
    Fixture f;
    const JobId a{1}, b{2}, hidden{9};
    f.begin(a);
    f.begin(b);
    // The unlisted job comes first on purpose: the run passes over it to a and b instead of
    // waiting at the head of the queue.
    f.queue({{hidden, StudioId{1}, 5, 1}, {a, StudioId{1}, 10, 1}, {b, StudioId{1}, 20, 1}});
    ScriptedWork work;
    // The second answer is a job's stop. It ends job b and takes it off the queue, but the queue
    // itself goes on.
    work.answers = {done(), std::unexpected(ledger::Halt::job(ledger::JobStop::NoRoom{500, 100}))};
    CountingAwake awake;

    // Only the job the platform does not list is left: the queue waits for it.
    EXPECT_EQ(run(f.engine, login, {listed_job(a), listed_job(b)}, work, awake),
              RunEnd{RunEnd::Paused{ledger::Pause::NotListed{}}});
    EXPECT_EQ(work.ran, (std::vector<JobId>{a, b}));
    EXPECT_EQ(f.queue(), (std::vector<Queued>{{hidden, StudioId{1}, 5, 1}}));
    EXPECT_EQ(f.engine.reading.lock()->queue, Queue{Queue::Paused{ledger::Pause::NotListed{}}});
    EXPECT_EQ(awake.awake.load(), 0);
    EXPECT_EQ(awake.uploads.load(), 0);
    // Counts the stopped job as well as the done one.
    EXPECT_EQ(f.engine.jobs_run.load(), 2u);
    EXPECT_FALSE(f.engine.renewals.lock()->get());

    const auto ended = f.engine.reading.lock()->ended;
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[0], std::pair(a, done()));
    const auto no_room = ledger::Stopped::of_job(ledger::JobStop::NoRoom{500, 100});
    EXPECT_EQ(ended[1].second.outcome, Outcome{Outcome::Stopped{*no_room}});
    ASSERT_TRUE(f.read(b).stop);  // kept in the record of the press it stopped
    EXPECT_EQ(f.read(b).stop->remedy, ledger::Remedy::free_space(500, 100));
    EXPECT_FALSE(f.read(a).stop);

    // Nothing left that may run.
    f.queue({});
    // With an empty queue, even an empty listing gives Idle and not a pause.
    EXPECT_EQ(run(f.engine, login, {}, work, awake), RunEnd{RunEnd::Idle{}});
    EXPECT_EQ(f.engine.reading.lock()->queue, Queue{Queue::Idle{}});
}

// However often the queue runs a job, the reading keeps its latest end
// alone, the job last ended last.
TEST(QueueRun, TheReadingKeepsEachJobsLatestEnd) {
    Fixture f;
    const JobId a{1}, b{2};
    f.begin(a);
    f.begin(b);
    ScriptedWork work;
    CountingAwake awake;
    // A queue stop reaches the reading as the job's end too, with empty counts, because a Halt
    // brings none.
    const JobEnd unreachable{Outcome{Outcome::Stopped{ledger::Stopped::of_queue(ledger::QueueStop::Unreachable{})}},
                             Counts{}};
    // Fifty rounds of two jobs make 100 runs, and the reading must still hold two ends. In the
    // last round b ends differently from the 49 before, which shows that its latest end is the one
    // kept.
    for (int round = 0; round < 50; ++round) {
        f.queue({{a, StudioId{1}, 10, 1}, {b, StudioId{1}, 20, 1}});
        // The done arm names std::expected in full because the arms of a conditional need a common
        // type, and neither JobEnd nor std::unexpected converts to the other.
        work.answers = {done(), round == 49 ? std::unexpected(ledger::Halt::queue(ledger::QueueStop::Unreachable{}))
                                            : std::expected<JobEnd, ledger::Halt>(done())};
        (void)run(f.engine, login, {listed_job(a), listed_job(b)}, work, awake);
    }
    EXPECT_EQ(work.ran.size(), 100u);
    EXPECT_EQ(f.engine.reading.lock()->ended, (std::vector<std::pair<JobId, JobEnd>>{{a, done()}, {b, unreachable}}));

    // A later end of the first job moves it last.
    f.queue({{a, StudioId{1}, 10, 1}});
    // b is no longer queued, yet its end stays in the reading; a's old end is taken out and the
    // new one goes behind it.
    work.answers = {std::unexpected(ledger::Halt::queue(ledger::QueueStop::Unreachable{}))};
    (void)run(f.engine, login, {listed_job(a)}, work, awake);
    EXPECT_EQ(f.engine.reading.lock()->ended,
              (std::vector<std::pair<JobId, JobEnd>>{{b, unreachable}, {a, unreachable}}));
}

TEST(QueueRun, PausesAndStopsLeaveTheJobQueued) {
    const JobId a{1};
    struct Case {
        const char* name;
        bool signed_in;
        bool installing;
        std::optional<ledger::Halt> halt;
        RunEnd end;
        int ran;
    };
    // A run halted by the stop flag is reported as this queue stop, so the text must match the
    // engine's word for word.
    const ledger::QueueStop gone_wrong = ledger::QueueStop::NotKept{"the job's run was stopped"};
    // The first two rows are turned away before a job starts, hence 0 in the last column. The
    // others fail inside job(), after the job was counted as run.
    const std::vector<Case> cases = {
        {"signed out", false, false, std::nullopt, RunEnd{RunEnd::Paused{ledger::Pause::SignedOut{}}}, 0},
        {"installing", true, true, std::nullopt, RunEnd{RunEnd::Paused{ledger::Pause::Installing{}}}, 0},
        {"asked to wait", true, false, ledger::Halt::paused(ledger::Pause::AskedToWait{30}),
         RunEnd{RunEnd::Paused{ledger::Pause::AskedToWait{30}}}, 1},
        {"unreachable", true, false, ledger::Halt::queue(ledger::QueueStop::Unreachable{}),
         RunEnd{RunEnd::Stopped{ledger::QueueStop::Unreachable{}}}, 1},
        {"stop flag", true, false, ledger::Halt(ledger::Halt::Stopped{}), RunEnd{RunEnd::Stopped{gone_wrong}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.begin(a);
        const Queued entry{a, StudioId{1}, 10, 1};
        f.queue({entry});
        ScriptedWork work;
        work.signed_in = c.signed_in;
        // Rows without a halt script no answer, as their run must not reach job().
        if (c.halt) work.answers = {std::unexpected(*c.halt)};
        CountingAwake awake;
        awake.installing = c.installing;
        const RunEnd end = run(f.engine, login, {listed_job(a)}, work, awake);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(static_cast<int>(work.ran.size()), c.ran);
        // The entry stays as it was, so a later run can take the job up again.
        EXPECT_EQ(f.queue(), std::vector<Queued>{entry});
        EXPECT_FALSE(f.read(a).stop);  // a queue stop is not a job's stop
        auto reading = f.engine.reading.lock();
        // A pause is checked as the state of the queue alone. A stop must also appear as the end
        // of the job it struck, marked as the queue's.
        if (const auto* p = std::get_if<RunEnd::Paused>(&end.value)) {
            EXPECT_EQ(reading->queue, Queue{Queue::Paused{p->pause}});
        } else {
            const ledger::QueueStop stop = std::get<RunEnd::Stopped>(end.value).stop;
            EXPECT_EQ(reading->queue, Queue{Queue::Stopped{stop}});
            ASSERT_EQ(reading->ended.size(), 1u);
            EXPECT_EQ(reading->ended[0].second.outcome, Outcome{Outcome::Stopped{ledger::Stopped::of_queue(stop)}});
        }
        EXPECT_EQ(awake.awake.load(), 0);
        EXPECT_EQ(awake.uploads.load(), 0);
    }
}

TEST(QueueRun, ASecondRunIsBusyAndADiscardedQueueTakesNoKeepAwake) {
    Fixture f;
    f.queue({{JobId{1}, StudioId{1}, 10, 2}});
    f.engine.discards.lock()->insert({JobId{1}, 2});
    ScriptedWork work;
    CountingAwake awake;
    {
        // Holding the lock stands for a run already going; a second one answers Busy instead of
        // waiting. The block lets go of it before the next run, which would otherwise be busy too.
        std::unique_lock held(f.engine.run_lock);
        EXPECT_EQ(run(f.engine, login, {}, work, awake), RunEnd{RunEnd::Busy{}});
    }
    struct Watching final : Awake {
        int asked = 0;
        std::shared_ptr<void> stay_awake() override {
            ++asked;
            return nullptr;
        }
        std::shared_ptr<void> begin_upload() override { return nullptr; }
    } watching;
    // The entry is press 2 and so is the discard, so nothing is left that may run and the run ends
    // before it asks to stay awake.
    EXPECT_EQ(run(f.engine, login, {listed_job(JobId{1})}, work, watching), RunEnd{RunEnd::Idle{}});
    EXPECT_EQ(watching.asked, 0);
    EXPECT_TRUE(work.ran.empty());
}

TEST(QueueRun, AnUnreadableQueueStopsNotKept) {
    Fixture f;
    std::filesystem::create_directories(f.engine.dirs.scans / login);
    std::ofstream(f.engine.dirs.scans / login / "upload-queue.json") << "{ not json";
    ScriptedWork work;
    CountingAwake awake;
    const RunEnd end = run(f.engine, login, {}, work, awake);
    ASSERT_TRUE(std::holds_alternative<RunEnd::Stopped>(end.value));
    // The index follows the order of QueueStop's alternatives, so reordering them means changing
    // this line.
    EXPECT_TRUE(std::get<RunEnd::Stopped>(end.value).stop.value.index() == 2);  // not-kept with the error's text
}

// ---- Stop ----

TEST(StopUpload, AnswersOnceTheTenPhotosInFlightGiveUp) {
    // The application's stall limit: the stop waits for the posts themselves.
    Fixture f(engine::tuning.stall_limit);
    const JobId a{4};
    f.begin(a);
    // Kept so that the test can see the stop remove the file.
    ASSERT_TRUE(confirm::queue::keep(*scan_dir::ScanDir::of(f.engine.dirs.scans, login, a), f.confirmed(a, 1)));
    // Job a is queued twice with different times. The stop must take out both entries and leave
    // job 7 alone.
    f.queue({{JobId{7}, StudioId{1}, 1, 1}, {a, StudioId{1}, 10, 1}, {a, StudioId{1}, 11, 1}});

    // Ten slow posts: each would take a minute but gives up once the press is discarded.
    std::atomic<int> started{0};
    std::vector<std::thread> posts;
    for (int i = 0; i < 10; ++i) {
        posts.emplace_back([&] {
            // Counts as one post for as long as it lives, so ten threads give 10, and the count
            // falls as each leaves its scope.
            Posting posting(f.engine, a, 1);
            // Raised after the Posting exists, so `started` at 10 means ten posts are counted.
            ++started;
            for (int t = 0; t < 600 && !f.engine.discarded(a, 1); ++t) std::this_thread::sleep_for(100ms);
        });
    }
    // Without this wait the stop could begin before the posts are counted and answer at once,
    // which would test nothing.
    EXPECT_TRUE(zev::spin_until([&] { return started.load() >= 10; }));
    EXPECT_EQ(posting(f.engine, a, 1), 10u);

    // Filled on the stop's thread and read here after get() has returned, so it needs no lock.
    std::vector<std::string> faults;
    auto first = std::async(std::launch::async, [&] {
        return stop_upload(f.engine, login, a, 1, [&](std::string t) { faults.push_back(t); });
    });
    // The posts give up when they next look; a hang, not a slow machine, fails here.
    ASSERT_EQ(first.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(first.get(), replies::Stopping::stopped);
    // Has to come before the joins: afterwards the count would be 0 whether or not the stop had
    // waited.
    EXPECT_EQ(posting(f.engine, a, 1), 0u);  // it answered once every post had given up
    for (auto& post : posts) post.join();

    EXPECT_EQ(posting(f.engine, a, 1), 0u);
    // The entry is erased when its count reaches 0, not left behind as a zero.
    EXPECT_TRUE(f.engine.attempts.lock()->empty());
    EXPECT_TRUE(f.engine.stops.lock()->empty());
    EXPECT_TRUE(f.engine.reading.lock()->stopping.empty());
    const ledger::Record record = f.read(a);
    EXPECT_FALSE(record.in_progress);
    // A stopped press is both ended and marked discarded in the record.
    EXPECT_TRUE(record.discarded);
    EXPECT_EQ(f.queue(), (std::vector<Queued>{{JobId{7}, StudioId{1}, 1, 1}}));
    EXPECT_FALSE(std::filesystem::exists(f.dir(a) / "upload.confirmed.json"));
    EXPECT_TRUE(faults.empty());
    // Once finished, the press is no longer in progress.
    EXPECT_EQ(stop_upload(f.engine, login, a, 1, {}), replies::Stopping::already_ended);
}

TEST(StopUpload, ASecondStopWhileTheFirstWaitsAnswersStoppingAndALeakedCountDoesNotHang) {
    const JobId a{4};
    {
        // A photo on the wire holds the first stop until the test lets it go
        // (the application's stall limit is far longer than the test).
        Fixture f(engine::tuning.stall_limit);
        f.begin(a, 2);
        f.queue({{a, StudioId{1}, 10, 2}});
        // Declared before `sending` so that it is destroyed after it. If an assertion leaves the
        // block early, the post ends first and the stop can finish; a future from std::async waits
        // for its thread when destroyed, and would otherwise be held up by a post still counted.
        std::future<replies::Stopping> first;
        // Kept by pointer so that the test can end the post at a moment of its choosing.
        auto sending = std::make_unique<Posting>(f.engine, a, 2);
        first = std::async(std::launch::async, [&] { return stop_upload(f.engine, login, a, 2, {}); });
        // The stop is claimed first, then shown as stopping: wait for both.
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while ((f.engine.stops.lock()->empty() || !f.engine.reading.lock()->stopping.contains({a, 2})) &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(f.engine.reading.lock()->stopping.contains({a, 2}));
        // Answers without waiting, because the first stop has already claimed press 2.
        EXPECT_EQ(stop_upload(f.engine, login, a, 2, {}), replies::Stopping::stopping);
        // The record runs press 2, so a stop meant for press 1 comes too late and must not touch
        // the newer one.
        EXPECT_EQ(stop_upload(f.engine, login, a, 1, {}), replies::Stopping::pressed_again);
        // A wait of 0 s just polls.
        EXPECT_NE(first.wait_for(0s), std::future_status::ready);  // still waiting for the photo
        // Ends the last counted post, which is what the first stop has been waiting for.
        sending.reset();
        ASSERT_EQ(first.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(first.get(), replies::Stopping::stopped);
        EXPECT_TRUE(f.engine.stops.lock()->empty());
        EXPECT_TRUE(f.queue().empty());
    }
    {
        Fixture f;
        f.begin(a, 2);
        f.queue({{a, StudioId{1}, 10, 2}});
        // A count nobody will lower: the stop gives up waiting after the stall limit (1 s here).
        ++(*f.engine.attempts.lock())[{a, 2}];
        auto stopped = std::async(std::launch::async, [&] { return stop_upload(f.engine, login, a, 2, {}); });
        ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready);
        // Giving up the wait does not change the result: the stop still answers stopped, withdraws
        // its claim and clears the queue.
        EXPECT_EQ(stopped.get(), replies::Stopping::stopped);
        EXPECT_TRUE(f.engine.stops.lock()->empty());
        EXPECT_TRUE(f.queue().empty());
    }
}

TEST(StopUpload, EmptyRecordsNobodySignedInAndUnreadableRecords) {
    Fixture f;
    EXPECT_EQ(stop_upload(f.engine, std::nullopt, JobId{1}, 0, {}), replies::Stopping::no_login);
    // A job without a record counts as being at press 0: stopping 0 finds it already ended, and 3
    // is not the press the record is at.
    EXPECT_EQ(stop_upload(f.engine, login, JobId{1}, 0, {}), replies::Stopping::already_ended);
    EXPECT_EQ(stop_upload(f.engine, login, JobId{1}, 3, {}), replies::Stopping::pressed_again);
    std::filesystem::create_directories(f.dir(JobId{2}));
    // A line that cannot be read makes the record unreadable, so the stop answers not_kept and
    // reports one fault.
    std::ofstream(f.dir(JobId{2}) / "upload.jsonl") << "garbage\n";
    std::vector<std::string> faults;
    EXPECT_EQ(stop_upload(f.engine, login, JobId{2}, 1, [&](std::string t) { faults.push_back(t); }),
              replies::Stopping::not_kept);
    EXPECT_EQ(faults.size(), 1u);
    // None of these calls may leave a discard behind; a run would give up the discarded press
    // although the stop did not succeed.
    EXPECT_TRUE(f.engine.discards.lock()->empty());
}

TEST(StopUpload, AQueueRunGivesADiscardedPressUpAtItsNextCheckpoint) {
    Fixture f;
    const JobId a{1};
    f.begin(a);
    f.queue({{a, StudioId{1}, 10, 1}});
    // The stop takes the entry off the queue and ends the press, so the run below finds nothing to
    // do and needs no scripted answer.
    ASSERT_EQ(stop_upload(f.engine, login, a, 1, {}), replies::Stopping::stopped);
    ScriptedWork work;
    CountingAwake awake;
    EXPECT_EQ(run(f.engine, login, {listed_job(a)}, work, awake), RunEnd{RunEnd::Idle{}});
    EXPECT_TRUE(work.ran.empty());
}

// ---- marks and clears ----

TEST(MarkFixes, OneWriteOneStampAndNothingOnABadPhoto) {
    Fixture f;
    const JobId a{1};
    f.begin(a);
    const std::string p1 = "0b7c2f6e-1a2b-4c3d-8e9f-0a1b2c3d4e5f";
    const std::string p2 = "1b7c2f6e-1a2b-4c3d-8e9f-0a1b2c3d4e5f";
    const auto rows = [&] { return f.read(a).rows; };
    EXPECT_EQ(mark_fixes_done(f.engine, login, a, {}), replies::Marked::marked);
    // The one row is the Begun event: an empty list counts as marked but writes nothing.
    EXPECT_EQ(rows(), 1u);
    // The third id is no photo id, so the two good ones before it are not written either. Ids are
    // checked before the first row goes out.
    EXPECT_EQ(mark_fixes_done(f.engine, login, a, {{"a.jpg", p1}, {"b.jpg", p2}, {"c.jpg", "nope"}}),
              replies::Marked::not_a_photo);
    EXPECT_EQ(rows(), 1u);
    f.clock.advance(5s);
    // Repeats are not merged: three marks give three rows, and 1 + 3 = 4.
    EXPECT_EQ(mark_fixes_done(f.engine, login, a, {{"a.jpg", p1}, {"b.jpg", p2}, {"a.jpg", p1}}),
              replies::Marked::marked);
    EXPECT_EQ(rows(), 4u);
    EXPECT_EQ(mark_fix_done(f.engine, login, a, "z.jpg", p2), replies::Marked::marked);
    EXPECT_EQ(mark_fix_done(f.engine, std::nullopt, a, "z.jpg", p2), replies::Marked::no_login);
    EXPECT_EQ(rows(), 5u);

    std::ifstream in(f.dir(a) / "upload.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u);
    // Takes the text before the first comma, where a line has its time.
    const auto stamp = [](const std::string& line) { return line.substr(0, line.find(',')); };
    EXPECT_EQ(stamp(lines[1]), stamp(lines[2]));
    EXPECT_EQ(stamp(lines[2]), stamp(lines[3]));
}

TEST(ClearUploads, ClearsAnEndedRecordOnceAndPassesOverOneInProgress) {
    Fixture f;
    f.begin(JobId{1});
    f.begin(JobId{2});
    // Ends press 1 of the first job, which is what makes its record clearable; the second job's
    // press stays open.
    ASSERT_EQ(stop_upload(f.engine, login, JobId{1}, 1, {}), replies::Stopping::stopped);
    EXPECT_TRUE(clear(f.engine, login, JobId{1}));
    // False because the record is cleared already; the next false is for a press still in
    // progress.
    EXPECT_FALSE(clear(f.engine, login, JobId{1}));
    EXPECT_FALSE(clear(f.engine, login, JobId{2}));
    EXPECT_TRUE(f.read(JobId{1}).cleared);
}

// ---- queue presses ----

TEST(QueuePresses, EnqueueKeepsThePlaceAppendsNewJobsAndClearsLaterDiscards) {
    Fixture f;
    const JobId j{1}, k{2};
    f.begin(j, 3);
    f.begin(k);
    // Job j is queued with press 2 while its record is at press 3, as after a second press of a
    // job still waiting.
    f.queue({{j, StudioId{1}, 10, 2}, {k, StudioId{1}, 20, 1}});
    *f.engine.discards.lock() = {{j, 2}, {j, 3}, {k, 5}};
    upload::confirm::Pressed note;
    note.login = login;
    EXPECT_EQ(enqueue_pressed(f.engine, login, j, StudioId{8}, f.confirmed(j, 3), 30, note),
              Enqueued{Enqueued::Queued{}});
    // The entry is replaced where it stood, with the new studio, time and press, so pressing again
    // does not send the job to the back.
    EXPECT_EQ(f.queue(), (std::vector<Queued>{{j, StudioId{8}, 30, 3}, {k, StudioId{1}, 20, 1}}));
    // The discard of press 3, the one just queued, is lifted, or the run would give it up at once.
    // Those of press 2 and of the other job stay.
    EXPECT_EQ(*f.engine.discards.lock(), (std::set<std::pair<JobId, std::uint32_t>>{{j, 2}, {k, 5}}));
    // The note came without a press number; it is stored with the confirmed upload's.
    EXPECT_EQ(f.engine.pressed.lock()->at(j).press, std::optional<std::uint32_t>(3));
    EXPECT_TRUE(std::filesystem::exists(f.dir(j) / "upload.confirmed.json"));

    const JobId m{3};
    f.begin(m);
    EXPECT_EQ(enqueue_pressed(f.engine, login, m, StudioId{1}, f.confirmed(m, 1), 40, std::nullopt),
              Enqueued{Enqueued::Queued{}});
    EXPECT_EQ(f.queue().back(), (Queued{m, StudioId{1}, 40, 1}));
    EXPECT_FALSE(f.engine.pressed.lock()->contains(m));

    // Refused, nothing changed: no press number, another press, another job.
    const auto before = f.queue();
    // The flag tells the refusals apart: false for a missing or different press of the same job,
    // true for an upload that was confirmed for another job.
    EXPECT_EQ(enqueue_pressed(f.engine, login, m, StudioId{1}, f.confirmed(m, std::nullopt), 50, std::nullopt),
              Enqueued{Enqueued::ConfirmedAgain{false}});
    EXPECT_EQ(enqueue_pressed(f.engine, login, j, StudioId{1}, f.confirmed(j, 2), 50, std::nullopt),
              Enqueued{Enqueued::ConfirmedAgain{false}});
    EXPECT_EQ(enqueue_pressed(f.engine, login, j, StudioId{1}, f.confirmed(k, 1), 50, std::nullopt),
              Enqueued{Enqueued::ConfirmedAgain{true}});
    EXPECT_EQ(f.queue(), before);
}

TEST(QueuePresses, UnqueueTakesOnlyEqualEntries) {
    Fixture f;
    // Same job as `newer`, but another time and press. Taking `old` out must not remove a press
    // queued since, so the whole entry is compared and not just the job.
    const Queued old{JobId{1}, StudioId{1}, 10, 1};
    const Queued newer{JobId{1}, StudioId{1}, 11, 2};
    const Queued other{JobId{2}, StudioId{1}, 12, std::nullopt};
    f.queue({newer, other});
    ASSERT_TRUE(unqueue(f.engine.dirs, login, old));
    EXPECT_EQ(f.queue(), (std::vector<Queued>{newer, other}));
    // Both equal copies go, and an empty press number equals another empty one.
    f.queue({other, newer, other});
    ASSERT_TRUE(unqueue(f.engine.dirs, login, other));
    EXPECT_EQ(f.queue(), std::vector<Queued>{newer});
}

TEST(QueuePresses, AheadCountsJobsBeforeAndBytesNotYetOnThePlatform) {
    Fixture f;
    const JobId a{1}, b{2}, c{3};
    f.queue({{a, StudioId{1}, 1, 1}, {b, StudioId{1}, 2, 1}, {c, StudioId{1}, 3, 1}});
    // Job a sends two frames, 100 and 250 bytes; one of a third is missing.
    const auto photos = f.tmp.path() / "photos";
    std::filesystem::create_directories(photos);
    std::ofstream(photos / "x.jpg") << std::string(100, 'x');
    std::ofstream(photos / "y.jpg") << std::string(250, 'y');
    upload::confirm::Prepared p = f.confirmed(a, 1);
    p.folder = photos;
    // "gone.jpg" has no file behind it, so it adds nothing to the bytes.
    for (const char* name : {"x.jpg", "y.jpg", "gone.jpg"}) {
        provider::UploadFrame frame;
        frame.photo = name;
        // Reads the size before the frame is added, so the orders are 1, 2 and 3.
        frame.order = static_cast<std::uint32_t>(p.upload.frames.size() + 1);
        p.upload.frames.push_back(frame);
    }
    std::filesystem::create_directories(f.dir(a));
    ASSERT_TRUE(confirm::queue::keep(*scan_dir::ScanDir::of(f.engine.dirs.scans, login, a), p));
    roster::Upload rules;
    rules.album_fields = {"Group", "Teacher"};
    rules.separator = " - ";
    rules.name_limit = 120;

    EXPECT_EQ(ahead(f.engine.dirs, login, a, &rules).value(), (Ahead{0, 0}));
    // Without rules the jobs ahead are still counted, but no bytes are.
    EXPECT_EQ(ahead(f.engine.dirs, login, c, nullptr).value(), (Ahead{2, 0}));
    // A job not in the queue has the whole queue ahead of it: 3 jobs, and 100 + 250 = 350 bytes
    // from job a. Jobs b and c have no kept upload and add none.
    EXPECT_EQ(ahead(f.engine.dirs, login, JobId{9}, &rules).value(), (Ahead{3, 350}));
    EXPECT_EQ(ahead(f.engine.dirs, login, b, &rules).value(), (Ahead{1, 350}));
}

TEST(QueuePresses, KeepTheStopOnlyInThePressInProgress) {
    Fixture f;
    const JobId a{1};
    f.begin(a, 2);
    const ledger::Remedy remedy = ledger::Remedy::plain(ledger::Remedy::Kind::try_later);
    const ledger::StopCause cause = ledger::StopCause::plain(ledger::StopCause::Kind::not_kept);
    // Press 2 is running, so a stop for press 1 is not written. That is a plain false and not an
    // error, which is why value() holds.
    EXPECT_FALSE(keep_the_stop(f.record(a), remedy, cause, 1, 5).value());
    EXPECT_FALSE(f.read(a).stop);
    // With no press given, the stop goes to whichever press is in progress.
    EXPECT_TRUE(keep_the_stop(f.record(a), remedy, cause, std::nullopt, 5).value());
    EXPECT_TRUE(f.read(a).stop);
}

}  // namespace
}  // namespace zev::upload::engine
