/*
 * Runs the engine's job() from start to end against a scripted platform, while the upload record,
 * the queue and the usage outbox are real files in a temporary directory and time comes from a
 * manual clock. The fixture opens press 1 in the record and gives the scripted work a confirmed
 * upload that matches it. A test then changes one or two of those answers, runs the job and looks
 * at the outcome, the order of the platform calls, the record and the outbox. The fixture and the
 * engine share the ledgers and the clock, so events the test appends are what the job reads back.
 * The last test puts the same job() under the queue run.
 */
#include "desktop/src/upload/engine/job.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "desktop/src/upload/engine/queue_run.hpp"
#include "net/tests/support/manual_clock.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::PasswordId;
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;

const std::string login = "acct";
const JobId the_job{7};

// The rounds' platform side: nothing left to send, every pass closes done.
struct ClosingWork final : RoundsWork {
    int closes = 0;
    // An empty optional means no halt, so the rounds go on; a Halt here would end them.
    std::optional<ledger::Halt> still_spending(JobRun&) override { return std::nullopt; }
    Close close(JobRun&, Tallies&, Checks&) override {
        ++closes;
        return Close{Close::Done{}};
    }
    std::optional<ledger::Halt> albums_again(JobRun&) override { return std::nullopt; }
    std::expected<provider::JobPasswords, ledger::Halt> passwords(JobRun&, PasswordId) override {
        return provider::JobPasswords{};
    }
};

// Answers job() from plain fields: a test sets them before the run and reads the recorded ones
// afterwards. Calls that ask the platform push a word to `asked`; kept(), setup(), current() and
// the rounds' hooks do not, so an empty `asked` means the job ended before its first platform
// question, not that it did nothing.
struct ScriptedJob final : JobWork {
    explicit ScriptedJob(zev::net::testing::ManualClock& clock) : clock(clock) {}
    zev::net::testing::ManualClock& clock;
    std::optional<upload::confirm::Prepared> confirmed;
    // Empty means the platform gave no figure; the job then goes on whatever the plan has to send.
    std::optional<std::uint64_t> free;
    Planned planned;
    std::vector<std::string> asked;  // what was asked of the platform, in order
    // Three states: empty until the question is asked, then whether a survey came with it.
    // Comparing it with a plain bool therefore also fails when the job never got that far.
    std::optional<bool> storage_from_survey;
    std::optional<bool> albums_from_survey;
    ClosingWork closing;

    // Two layers: the outer result could carry a disk failure, the inner optional says whether an
    // upload is kept. The script varies the inner one alone.
    confirm::queue::DiskResult<std::optional<upload::confirm::Prepared>> kept(const scan_dir::ScanDir&) override {
        return confirmed;
    }
    JobRun::Setup setup() override {
        JobRun::Setup s;
        s.clock = &clock;
        return s;
    }
    bool current(const upload::confirm::Pressed& note, const std::string& who) override {
        // A note made with any token but "session" counts as one from another session.
        return note.login == who && note.token == "session";
    }
    std::expected<Room, ledger::Halt> storage_and_status(JobRun&, const upload::confirm::Pressed* survey) override {
        asked.push_back("storage");
        storage_from_survey = survey != nullptr;
        return Room{free, std::nullopt};
    }
    std::optional<ledger::Halt> albums(JobRun&, const upload::confirm::Pressed* survey) override {
        asked.push_back("albums");
        albums_from_survey = survey != nullptr;
        return std::nullopt;
    }
    std::expected<Planned, ledger::Halt> plan(JobRun&) override {
        asked.push_back("plan");
        return planned;
    }
    std::optional<ledger::Halt> make_albums(JobRun&) override {
        asked.push_back("make");
        return std::nullopt;
    }
    RoundsWork& rounds_work() override { return closing; }
    Round round() override {
        // Sends nothing whatever items it is handed, so a test's `to_send` is a number for the
        // room check and needs no photos behind it.
        return [](JobRun&, std::vector<WorkItem>, const Need&, Tallies&, Checks&) { return RoundEnd{}; };
    }
    // Reads the run as a check still running would: the run must still be there.
    void release(JobRun& run) override { released.push_back(run.job.id); }
    std::vector<JobId> released;
};

// Member order matters: the engine takes its paths from `tmp` and holds on to `clock`, and so does
// `work`. Members are destroyed in reverse order, so the directory and the clock outlive both.
struct Fixture {
    fs::testing::TempDir tmp;
    zev::net::testing::ManualClock clock;
    std::shared_ptr<ledger::Ledgers> ledgers = std::make_shared<ledger::Ledgers>();
    Uploads engine{jobs::Where::under(tmp.path()), nullptr, nullptr, ledgers, clock};
    ScriptedJob work{clock};
    std::ostringstream err;

    Fixture() {
        begin(1);
        upload::confirm::Prepared p = upload::confirm::Prepared::nothing(the_job);
        // Must equal the press begin(1) has just opened; a different number ends the job as
        // superseded.
        p.press = 1;
        p.usage = upload::confirm::Counted{3, {}};
        work.confirmed = p;
    }
    std::filesystem::path dir() { return scan_dir::ScanDir::of(engine.dirs.scans, login, the_job)->path(); }
    ledger::UploadLedger& record() {
        std::filesystem::create_directories(dir());
        return *ledgers->of(dir());
    }
    // Opens `count` new presses, ending the one in progress before each, and leaves the last open.
    // After the constructor's press 1, begin(2) ends 1, begins 2, ends 2 and begins 3. It returns
    // void because ASSERT_TRUE needs that; a failure leaves this function, not the test.
    void begin(int count) {
        for (int i = 0; i < count; ++i) {
            if (record().read()->in_progress) {
                const ledger::Event ended = ledger::Event::Ended{ledger::Settled::read_back, {}, {}};
                ASSERT_TRUE(record().append(std::span(&ended, 1), 1));
            }
            const ledger::Event begun = ledger::Event::Begun{};
            ASSERT_TRUE(record().append(std::span(&begun, 1), 1));
        }
    }
    std::vector<Job> listed() {
        Job job;
        job.id = the_job;
        return {job};
    }
    usage::Pending outbox() { return usage::Pending::of(engine.dirs.usage); }
    std::expected<JobEnd, ledger::Halt> run_job(std::optional<std::uint32_t> press = 1) {
        return job(engine, Queued{the_job, StudioId{1}, 10, press}, login, listed(), work, outbox(), err);
    }
    // A missing directory and an empty one both count as nothing staged. The exists() call comes
    // first because this directory_iterator constructor throws on a missing path.
    bool staged() {
        std::error_code e;
        return std::filesystem::exists(engine.dirs.usage, e) &&
               std::filesystem::directory_iterator(engine.dirs.usage) != std::filesystem::directory_iterator();
    }
};

TEST(JobRunEnd, ADoneJobEndsItsRecordAndStagesUsage) {
    Fixture f;
    f.work.free = 100;
    f.work.planned.to_send = 100;  // equal numbers go on
    auto end = f.run_job();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->outcome, Outcome{Outcome::Done{}});
    // Fixes the order too: free space is read before the plan that says how much there is to send,
    // and albums are made after the plan.
    EXPECT_EQ(f.work.asked, (std::vector<std::string>{"storage", "albums", "plan", "make"}));
    EXPECT_FALSE(f.record().read()->in_progress);
    EXPECT_TRUE(f.staged());
    EXPECT_TRUE(f.err.str().empty()) << f.err.str();
}

// The platform work may still run checks for the run when the job ends (a
// halt ends the rounds while a check reads): on every way out the work lets
// go of the run, once, before the run is gone.
TEST(JobRunEnd, TheWorkReleasesTheRunBeforeItEndsOnEveryWayOut) {
    // "no-room" plans 101 against 100 free, one too many; "superseded" opens press 2 while the
    // queue entry and the confirmed upload still say 1. A fresh fixture per way keeps `released`
    // to the releases of one run.
    for (const char* way : {"done", "no-room", "superseded"}) {
        Fixture f;
        f.work.free = 100;
        f.work.planned.to_send = std::string_view(way) == "no-room" ? 101 : 100;
        if (std::string_view(way) == "superseded") f.begin(1);  // the record moved on to press 2
        // True for the stopped ways as well: a job's own stop comes back as a JobEnd with that
        // outcome, not as a Halt.
        ASSERT_TRUE(f.run_job()) << way;
        EXPECT_EQ(f.work.released, std::vector<JobId>{the_job}) << way;
    }
}

TEST(JobRunEnd, StopsBeforeSendingOnNoRoomAlbumsForEveryoneAndOtherPresses) {
    {
        Fixture f;
        f.work.free = 99;
        f.work.planned.to_send = 100;
        auto end = f.run_job();
        ASSERT_TRUE(end);
        // The numbers are what is needed, then what is free: 100 to send into 99.
        EXPECT_EQ(end->outcome, Outcome::of(ledger::JobStop::NoRoom{100, 99}));
        // A stopped press stays in progress, which lets a later run take it up again, and no usage
        // is staged for it.
        EXPECT_TRUE(f.record().read()->in_progress);
        EXPECT_FALSE(f.staged());
    }
    {
        Fixture f;
        // `free` stays empty here, so lack of room cannot be what ends the job.
        f.work.planned.into_everyone = {"Everyone"};
        auto end = f.run_job();
        EXPECT_EQ(end->outcome, Outcome::of(ledger::JobStop::IntoAlbumForEveryone{{"Everyone"}}));
    }
    {
        Fixture f;
        f.begin(2);  // the record runs press 3, the confirmed upload says 1
        EXPECT_EQ(f.run_job()->outcome, Outcome{Outcome::Superseded{}});
        // The presses are compared before the first question to the platform.
        EXPECT_TRUE(f.work.asked.empty());
    }
    {
        Fixture f;
        f.work.confirmed->upload.job = JobId{8};
        EXPECT_EQ(f.run_job()->outcome, Outcome::of(ledger::JobStop::NotThisJob{}));
        f.work.confirmed.reset();
        EXPECT_EQ(f.run_job()->outcome, Outcome::of(ledger::JobStop::NotKept{}));
    }
    {
        Fixture f;
        // Calls job() directly because run_job() puts the job on the listing. An unlisted job
        // gives a Halt instead of a JobEnd: the queue waits and the job gets no outcome.
        auto end = job(f.engine, Queued{the_job, StudioId{1}, 10, 1}, login, {}, f.work, f.outbox(), f.err);
        EXPECT_EQ(end, std::unexpected(ledger::Halt::paused(ledger::Pause::NotListed{})));
    }
}

TEST(JobRunEnd, APressNoteIsUsedWhileSixtySecondsOldFromThisSession) {
    struct Case {
        const char* name;
        std::chrono::milliseconds age;
        std::string token;
        std::uint64_t jobs_run_since;
        bool used;
        // How long before the press its survey's reading was taken (a kept one).
        std::chrono::seconds read_before = 0s;
        // Follows `used` unless a row sets it. The 241 s row needs both: its note is still good
        // for storage, but its album listing is too old.
        bool listing_used = used;
    };
    // Two limits, both inclusive. The note may be 60 s old, so 60 000 ms passes and 60 001 ms does
    // not. The listing's age counts from its reading: 60 + 240 = 300 s passes, 60 + 241 = 301 s
    // does not.
    const std::vector<Case> cases = {
        {"60 s", 60s, "session", 0, true},
        {"60.001 s", 60001ms, "session", 0, false},
        {"another session", 1s, "old", 0, false},
        {"another job ran", 1s, "session", 1, false},
        {"a reading kept 240 s", 60s, "session", 0, true, 240s, true},
        {"a reading kept 241 s", 60s, "session", 0, true, 241s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        upload::confirm::Pressed note;
        note.login = login;
        note.token = c.token;
        note.read_at =
            std::chrono::duration_cast<std::chrono::nanoseconds>((f.clock.now() - c.read_before).time_since_epoch())
                .count();
        // Matches the fresh engine's `jobs_run`; adding 1 to that further down makes the note
        // predate another job's run.
        note.counter = 0;
        note_press(f.engine, the_job, 1, note);
        f.clock.advance(c.age);
        f.engine.jobs_run += c.jobs_run_since;
        ASSERT_TRUE(f.run_job());
        EXPECT_EQ(f.work.storage_from_survey, c.used);
        EXPECT_EQ(f.work.albums_from_survey, c.listing_used);
        // Holds for the refused rows too, so a stale note is not left for a later run.
        EXPECT_FALSE(f.engine.pressed.lock()->contains(the_job));  // consumed
    }
}

TEST(JobRunEnd, UsageNamesOnlyTheKnownAlbumSchemes) {
    EXPECT_EQ(album_scheme({}), usage::AlbumScheme::one);
    EXPECT_EQ(album_scheme({"Group"}), usage::AlbumScheme::group);
    EXPECT_EQ(album_scheme({"Teacher"}), usage::AlbumScheme::teacher);
    EXPECT_EQ(album_scheme({"Group", "Teacher"}), usage::AlbumScheme::group_and_teacher);
    // Order counts: the same two fields the other way round have no name.
    EXPECT_EQ(album_scheme({"Teacher", "Group"}), std::nullopt);

    Fixture f;
    f.work.confirmed->upload.scheme = {"Teacher", "Group"};
    // A scheme without a name costs the usage report, not the job: it still ends done, with one
    // line of explanation in `err`.
    EXPECT_EQ(f.run_job()->outcome, Outcome{Outcome::Done{}});
    EXPECT_FALSE(f.staged());
    EXPECT_EQ(f.err.str(),
              "zev-desktop: usage report for job 7 not made: its album scheme has no name in the record\n");
}

TEST(JobRunEnd, APendingAttemptDelaysTheJobByOneNapAndADiscardEndsIt) {
    Fixture f;
    ledger::Event::Sending sending;
    sending.frame = "a.jpg";
    sending.album = AlbumId{1};
    sending.name = "a.jpg";
    sending.sha256 = std::string(64, 'a');
    // A Sending event with no Answered event after it is what makes the attempt pending.
    const ledger::Event pending = sending;
    ASSERT_TRUE(f.record().append(std::span(&pending, 1), 2));
    ASSERT_TRUE(f.run_job());
    EXPECT_EQ(f.clock.sleeps(), std::vector<std::chrono::milliseconds>{15s});

    // A press discarded while the job naps ends it when the nap is over.
    Fixture g;
    ASSERT_TRUE(g.record().append(std::span(&pending, 1), 2));
    // Set before the run because the test has no moment to step in during the nap. The empty
    // `asked` below shows the job gives up before it turns to the platform.
    g.engine.discards.lock()->insert({the_job, 1});
    EXPECT_EQ(g.run_job()->outcome, Outcome{Outcome::Discarded{}});
    EXPECT_TRUE(g.work.asked.empty());
}

// The queue run over real job runs, with the rounds' platform side scripted.
TEST(JobRunEnd, AQueueRunOverJobRunsEndsIdleAndKeepsTheStops) {
    Fixture f;
    struct Work final : QueueWork {
        Fixture& f;
        explicit Work(Fixture& f) : f(f) {}
        std::optional<RenewalCount> tokens() override { return std::make_shared<std::atomic<std::int32_t>>(0); }
        std::expected<JobEnd, ledger::Halt> job(const Queued& entry, const std::string& who,
                                                const std::vector<Job>& listed) override {
            // Qualified because inside Work the plain name finds the member function.
            return engine::job(f.engine, entry, who, listed, f.work, f.outbox(), f.err);
        }
    } work(f);
    struct NoAwake final : Awake {
        std::shared_ptr<void> stay_awake() override { return std::make_shared<int>(0); }
        // Must not be null: the queue run takes a null handle to mean an installation is going on,
        // and pauses.
        std::shared_ptr<void> begin_upload() override { return std::make_shared<int>(0); }
    } awake;
    f.work.free = 10;
    f.work.planned.to_send = 20;
    ASSERT_TRUE(confirm::queue::write(f.engine.dirs, login, {Queued{the_job, StudioId{1}, 10, 1}}));
    // A job's own stop does not stop the queue; the entry is taken off and the run ends idle.
    EXPECT_EQ(run(f.engine, login, f.listed(), work, awake), RunEnd{RunEnd::Idle{}});
    const ledger::Record record = *f.record().read();
    ASSERT_TRUE(record.stop);
    EXPECT_EQ(record.stop->remedy, ledger::Remedy::free_space(20, 10));
    EXPECT_TRUE(confirm::queue::read(f.engine.dirs, login)->empty());

    // Pressed again with room: the record's run goes on and ends done.
    f.work.free.reset();
    // Still press 1, because the stop left that press open in the record; only the time in the
    // entry is new.
    ASSERT_TRUE(confirm::queue::write(f.engine.dirs, login, {Queued{the_job, StudioId{1}, 11, 1}}));
    EXPECT_EQ(run(f.engine, login, f.listed(), work, awake), RunEnd{RunEnd::Idle{}});
    EXPECT_FALSE(f.record().read()->in_progress);
    EXPECT_EQ(f.engine.reading.lock()->ended.back().second.outcome, Outcome{Outcome::Done{}});
    EXPECT_TRUE(f.staged());
}

}  // namespace
}  // namespace zev::upload::engine
