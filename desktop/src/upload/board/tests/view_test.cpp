/*
 * Builds the whole uploads view from a data directory on disk and compares it with the reply the
 * page would get. The board supplies what the records say, the engine supplies the running job,
 * waits and stops, and the job list supplies names; the view joins them by job and press.
 * Elsewhere and Logins add the queue of one other account. The engine is not run: tests write its
 * state straight into its members. Since the board is a kept reading, each test controls when it
 * is read and when the disk moves on beneath it.
 */
#include "desktop/src/upload/board/view.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "net/tests/support/manual_clock.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "wire/records.hpp"

namespace zev::upload::board {

using ::zev::provider::AlbumId;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;
namespace ZEV_TEST_FILE {

using fs::testing::TempDir;
using E = ledger::Event;

// The tests switch between a signed-in account and nobody by setting or resetting held.
struct FakeSignedIn final : confirm::SignedIn {
    std::optional<std::string> held;
    std::optional<std::string> holding_login() override { return held; }
    std::optional<std::string> filed_login() override { return std::nullopt; }
};

// Rosters here are sealed with key_of(1), so naming must be given a key made from the same fill.
sealed::SealingKey key_of(std::uint8_t fill) {
    std::array<std::uint8_t, 32> bytes;
    bytes.fill(fill);
    return sealed::SealingKey(std::span<const std::uint8_t, 32>(bytes));
}

// parse gives an optional that is dereferenced unchecked while the program starts, so this text
// has to stay a valid photo id.
const PhotoId photo = *PhotoId::parse("0123abcd-0000-0000-0000-000000000000");

// A data directory of several logins: "acct" signed in, "a_1" and "b-2"
// with queues waiting.
struct DataDir {
    TempDir root;
    jobs::Where where = jobs::Where::under(root.path());
    // Shared, because the engine is handed the same ledgers that the tests pass to the board.
    std::shared_ptr<ledger::Ledgers> ledgers = std::make_shared<ledger::Ledgers>();

    std::filesystem::path folder(std::string_view login, std::int64_t job) const {
        return where.scans / std::string(login) / std::to_string(job);
    }
    std::filesystem::path roster_path(std::string_view login, std::int64_t job) const {
        return where.rosters / std::string(login) / (std::to_string(job) + ".roster");
    }
    // The content is not a sealed roster, so a job made this way is drawn but gets no names. With
    // closing set, an empty marker file beside the roster keeps the job off the board.
    void roster(std::string_view login, std::int64_t job, bool closing = false) const {
        std::filesystem::create_directories(roster_path(login, job).parent_path());
        std::ofstream(roster_path(login, job)) << "sealed";
        if (closing) std::ofstream(roster_path(login, job).string() + ".closing").close();
    }
    // Writes a roster that can really be opened. Its account and job are taken from the same
    // arguments as its path, so the content and the place it is filed under agree.
    void sealed_roster(std::string_view login, std::int64_t job, std::vector<roster::Subject> subjects) const {
        store::cache::roster_cache::CachedRoster cached;
        cached.account = std::string(login);
        cached.job = JobId{job};
        cached.roster.subjects = std::move(subjects);
        std::filesystem::create_directories(roster_path(login, job).parent_path());
        sealed::Nonce nonce;
        nonce.fill(5);
        ASSERT_TRUE(store::cache::roster_cache::write(roster_path(login, job), cached, key_of(1), nonce, true));
    }
    // The time is stored with the events and comes back as atMs on rows that ended, were discarded
    // or stopped. Events that need different times have to be appended in separate calls.
    void record(std::string_view login, std::int64_t job, std::vector<E> events, std::int64_t at_ms = 10) const {
        std::filesystem::create_directories(folder(login, job));
        ASSERT_TRUE(ledger::UploadLedger(folder(login, job)).append(events, at_ms));
    }
    // Writes past the ledger and replaces the file's content, which makes it possible to leave a
    // record that does not parse.
    void raw(std::string_view login, std::int64_t job, std::string_view text) const {
        std::filesystem::create_directories(folder(login, job));
        std::ofstream(folder(login, job) / ledger::record_file) << text;
    }
    // Writes the queue as a whole, so a later call for the same login replaces the earlier one and
    // an empty list empties the queue.
    void queue(std::string_view login, std::vector<std::int64_t> jobs) const {
        std::vector<confirm::queue::Queued> entries;
        for (std::int64_t job : jobs) entries.push_back(confirm::queue::Queued{JobId{job}, StudioId{1}, 5, 1});
        ASSERT_TRUE(confirm::queue::write(where, login, entries));
    }
};

// Opens a new press. The frame count is what a row shows as its photos until other events say
// more: begun(5) alone gives 0 uploaded and 5 confirmed for job 17.
E begun(std::uint64_t frames) { return E{E::Begun{frames}}; }
// Ties code 70 to subject 7 and code 90 to subject 9, the link through which codes become names.
// The byte total is what a waiting row shows as bytes.
E planned(std::uint64_t bytes) {
    return E{E::Planned{bytes, {{PasswordId{70}, SubjectId{7}}, {PasswordId{90}, SubjectId{9}}}}};
}
// Ends a press with one photo, f1.jpg, that was not filed. The argument decides how the row is
// drawn: read_back gives an ended row and discarded a discarded one, from otherwise equal events.
E failed_end(ledger::Settled how) {
    E::Ended ended{how, {"f1.jpg"}, {}};
    ended.failures.push_back(
        ledger::FailedFrame{"f1.jpg", ledger::FailedWhy{ledger::FailedWhy::NotFiled{409}}, {PasswordId{70}}, false});
    return E{ended};
}

// The fixture the golden reply is read from.
struct Fixture {
    DataDir d;
    zev::net::testing::ManualClock clock;
    // Two of the constructor's pointers are null, which holds up because the tests only set and
    // read the engine's state and do not start an upload.
    engine::Uploads engine{d.where, nullptr, nullptr, d.ledgers, clock, engine::tuning};
    Board board;
    FakeSignedIn who;
    Elsewhere elsewhere;
    Logins logins;
    // Job 13 is listed twice, and the golden reply shows "Fall Day", so the later entry wins. Job
    // 12 is not in the list and is drawn as "12" with listed false.
    ViewNeeds needs{engine, board, [] {
                        Job job;
                        job.id = JobId{11};
                        job.name = "Spring Day";
                        return std::vector<Job>{job, Job{JobId{13}, "Old", "", {}, {}, {}, {}, {}},
                                                Job{JobId{13}, "Fall Day", "", {}, {}, {}, {}, {}}};
                    }};

    Fixture() {
        who.held = "acct";
        // Named off a sealed roster: subject 7 is Ada, subject 9 is a walk-up the roster does not list.
        d.sealed_roster("acct", 11, {roster::Subject{SubjectId{7}, " Ada ", "Lovelace", {}}});
        // Job 11 has a plan and a roster that opens, so it is the one job in the reply that shows
        // a person's name.
        d.record("acct", 11, {begun(3), planned(3000)});
        d.roster("acct", 12);
        // Both codes are in the plan, but the roster of job 12 cannot be opened, so the move is
        // shown with null on both sides.
        E::ToFix fix{"g.jpg", photo, "Ada 1.jpg", ledger::Fix{ledger::Fix::Move{PasswordId{70}, PasswordId{90}}}, {}};
        d.record("acct", 12, {begun(2), planned(2000), E{fix}});
        d.roster("acct", 13);
        // A Begun with no count given: the waiting row of job 13 shows null for photos, and null
        // for bytes as it has no plan.
        d.record("acct", 13, {E{E::Begun{}}});
        d.roster("acct", 14);
        d.record("acct", 14, {begun(4)});
        // Appended separately so that the stop carries the time 500 and not the 10 of the Begun
        // before it.
        d.record(
            "acct", 14,
            {E{E::Stopped{ledger::Remedy::plain(ledger::Remedy::Kind::try_later), ledger::StopCause::faulted(503)}}},
            500);
        d.roster("acct", 15);
        d.record("acct", 15, {begun(1)});
        d.record("acct", 15, {failed_end(ledger::Settled::read_back)}, 900);
        d.roster("acct", 16);
        d.record("acct", 16, {begun(1)});
        d.record("acct", 16, {failed_end(ledger::Settled::discarded)}, 900);
        d.roster("acct", 17);
        d.record("acct", 17, {begun(5)});  // in progress, not queued
        d.roster("acct", 18);
        d.raw("acct", 18, "{not json}\n");  // will not read
        d.roster("acct", 19, true);         // closing: not drawn
        d.record("acct", 19, {begun(1)});
        d.record("acct", 20, {begun(1)});  // no roster: not drawn
        // Job 12 is queued twice and keeps its first position. Places are counted among the
        // waiting rows alone: with 11 running, job 12 is at place 0 and job 13 at place 1. Job 14
        // is in the queue too, but its record says stopped and it is drawn that way.
        d.queue("acct", {11, 12, 13, 12, 14});

        // Job 40 has no plan and job 41 has one of 90 bytes, so the other account's rows show
        // bytes both as null and as a number.
        d.record("a_1", 40, {begun(8)});
        d.record("a_1", 41, {begun(9), planned(90)});
        d.queue("a_1", {40, 41});
        d.record("b-2", 50, {begun(1)});
        d.queue("b-2", {50});
    }
};

TEST(UploadsView, GoldenReplyOfAFixtureDataDirectory) {
    Fixture f;
    // The reading-number race: a full reading numbered before a partial one
    // stores after it, and keeps the partial reading's result for job 12.
    const std::uint64_t earlier = f.board.take_number();
    f.board.read_all(*f.d.ledgers, f.d.where, "acct");
    // A copy of the rows while job 12 is still at press 1 with 2000 bytes. It is stored further
    // down under the earlier number.
    std::map<JobId, Read> stale = f.board.rows("acct");
    // Job 12 moves to press 2 with 2500 bytes. The golden reply shows these values, which proves
    // that the late, older reading did not overwrite them.
    f.d.record("acct", 12, {begun(2), planned(2500)});
    f.board.read_again(*f.d.ledgers, f.d.where, {f.d.folder("acct", 12)});
    f.board.store_all(earlier, "acct", std::move(stale));
    // Runs after both readings are stored. Rosters that hold plain text cannot be opened, so their
    // jobs end up with no names.
    name_the_board(f.board, f.d.where, f.who, key_of(1));

    // The engine runs job 11 with one photo in flight and is asked to wait 2.3 s.
    f.engine.note([](engine::Reading& r) {
        // Sets job 11 as the running one. The reply still says paused, because a wait that has not
        // run out takes precedence over running.
        r.queue.value = engine::Queue::Running{JobId{11}};
        engine::Progressing p = engine::Progressing::of(JobId{11});
        p.photos = 3;
        p.finished = 1;
        p.failed = {{"f1.jpg", engine::FrameFailure{ledger::FailedWhy::Refused{413}}}};
        p.sent_bytes = 2000;
        p.rate = 65536;
        p.steadiness = engine::pace::Steadiness::steady;
        // Code 70 leads to Ada. Code 90 leads to subject 9, who is not on the roster, so the
        // people of f1.jpg come out as an empty list.
        p.people = std::make_shared<const std::map<std::string, std::vector<PasswordId>>>(
            std::map<std::string, std::vector<PasswordId>>{{"a.jpg", {PasswordId{70}}}, {"f1.jpg", {PasswordId{90}}}});
        // Membership in this set is what makes "group" true for f1.jpg and false for a.jpg.
        p.groups = std::make_shared<const std::set<std::string>>(std::set<std::string>{"f1.jpg"});
        r.progress = p;
    });
    // One photo in flight with 400 of 1000 bytes sent. The row's photoBytes of 1400 is these 400
    // plus the 1000 counted for b.jpg; the 300 counted for a.jpg gives way to the newer figure and
    // is not added on top.
    f.engine.flying.lock()->emplace(
        0, engine::Flight{JobId{11}, "a.jpg", std::make_shared<const std::atomic<std::uint64_t>>(400), 1000});
    *f.engine.job_counts.lock() = {{{JobId{11}, "a.jpg"}, 300}, {{JobId{11}, "b.jpg"}, 1000}};
    *f.engine.fill_mark.lock() = {std::pair{JobId{11}, std::int64_t{1}}, 500'000};
    *f.engine.wait_until.lock() = f.clock.now() + std::chrono::milliseconds(2300);
    // The stop names press 1 of job 13, the press its row is at, so that row is drawn as stopping.
    f.engine.stops.lock()->insert({JobId{13}, 1});
    *f.engine.started.lock() = net::StartTiming{JobId{11}, std::nullopt, 5, 6, 7, std::uint64_t{1} << 32};
    f.engine.reread({JobId{11}, AlbumId{77}, 40, engine::Rereading::waited});
    // The later re-read is listed first in the reply, and its time of -5 is shown as 0.
    f.engine.reread({JobId{11}, AlbumId{78}, -5, engine::Rereading::ours_changed});

    int looked_up = 0;
    const auto look_up = [&](const std::string& account) -> std::optional<std::string> {
        ++looked_up;
        if (account == "a_1") return "Ann@Example.com";
        return std::nullopt;
    };
    const UploadsShown shown = uploads(f.needs, f.who, f.elsewhere, f.logins, look_up);
    // Rows come in groups: the running job, the waiting ones by place, then interrupted,
    // unreadable and finished ones. Jobs 15 and 16 at 900 stand before job 14 at 500. The wait of
    // 2300 ms is rounded up to 3 seconds, and the total of 2 to the power 32 ms is capped at
    // 4294967295.
    const std::string golden = R"({
  "queue": {
    "state": "paused",
    "pause": {
      "pause": "asked-to-wait",
      "seconds": 3
    }
  },
  "rows": [
    {
      "job": 11,
      "name": "Spring Day",
      "listed": true,
      "press": 1,
      "standing": {
        "standing": "uploading",
        "photos": 3,
        "finished": 1,
        "failed": [
          {
            "frame": "f1.jpg",
            "why": {
              "failure": "refused",
              "status": 413
            },
            "people": [],
            "group": true
          }
        ],
        "flying": [
          {
            "frame": "a.jpg",
            "sent": 400,
            "size": 1000,
            "people": [
              "Ada Lovelace"
            ],
            "group": false
          }
        ],
        "sentBytes": 2000,
        "photoBytes": 1400,
        "filled": 500000,
        "rate": 65536,
        "steadiness": "steady",
        "toSend": null,
        "storage": null,
        "toFix": [],
        "fixed": []
      },
      "stopping": false,
      "cleared": false
    },
    {
      "job": 12,
      "name": "12",
      "listed": false,
      "press": 2,
      "standing": {
        "standing": "waiting",
        "place": 0,
        "photos": 2,
        "uploaded": 0,
        "bytes": 2500,
        "toFix": [
          {
            "frame": "g.jpg",
            "photo": "0123abcd-0000-0000-0000-000000000000",
            "name": "Ada 1.jpg",
            "fix": {
              "fix": "move",
              "from": null,
              "to": null
            },
            "group": false,
            "listed": 2
          }
        ],
        "fixed": []
      },
      "stopping": false,
      "cleared": false
    },
    {
      "job": 13,
      "name": "Fall Day",
      "listed": true,
      "press": 1,
      "standing": {
        "standing": "waiting",
        "place": 1,
        "photos": null,
        "uploaded": 0,
        "bytes": null,
        "toFix": [],
        "fixed": []
      },
      "stopping": true,
      "cleared": false
    },
    {
      "job": 17,
      "name": "17",
      "listed": false,
      "press": 1,
      "standing": {
        "standing": "interrupted",
        "photos": {
          "uploaded": 0,
          "confirmed": 5
        },
        "toFix": [],
        "fixed": []
      },
      "stopping": false,
      "cleared": false
    },
    {
      "job": 18,
      "name": "18",
      "listed": false,
      "press": 0,
      "standing": {
        "standing": "unreadable"
      },
      "stopping": false,
      "cleared": false
    },
    {
      "job": 15,
      "name": "15",
      "listed": false,
      "press": 1,
      "standing": {
        "standing": "ended",
        "atMs": 900,
        "photos": {
          "uploaded": 0,
          "confirmed": 1
        },
        "toFix": [],
        "fixed": [],
        "notUploaded": [
          {
            "frame": "f1.jpg",
            "why": {
              "failure": "not-filed",
              "status": 409
            },
            "people": [],
            "group": false
          }
        ],
        "unconfirmed": []
      },
      "stopping": false,
      "cleared": false
    },
    {
      "job": 16,
      "name": "16",
      "listed": false,
      "press": 1,
      "standing": {
        "standing": "discarded",
        "atMs": 900,
        "photos": {
          "uploaded": 0,
          "confirmed": 1
        },
        "toFix": [],
        "fixed": [],
        "failed": [
          {
            "frame": "f1.jpg",
            "why": {
              "failure": "not-filed",
              "status": 409
            },
            "people": [],
            "group": false
          }
        ]
      },
      "stopping": false,
      "cleared": false
    },
    {
      "job": 14,
      "name": "14",
      "listed": false,
      "press": 1,
      "standing": {
        "standing": "stopped",
        "atMs": 500,
        "photos": {
          "uploaded": 0,
          "confirmed": 4
        },
        "remedy": {
          "remedy": "try-later"
        },
        "cause": {
          "cause": "faulted",
          "status": 503
        },
        "toFix": [],
        "fixed": []
      },
      "stopping": false,
      "cleared": false
    }
  ],
  "elsewhere": {
    "login": "Ann@Example.com",
    "jobs": 2,
    "rows": [
      {
        "job": 40,
        "name": "40",
        "listed": false,
        "press": 1,
        "standing": {
          "standing": "waiting",
          "place": 0,
          "photos": 8,
          "uploaded": 0,
          "bytes": null,
          "toFix": [],
          "fixed": []
        },
        "stopping": false,
        "cleared": false
      },
      {
        "job": 41,
        "name": "41",
        "listed": false,
        "press": 1,
        "standing": {
          "standing": "waiting",
          "place": 1,
          "photos": 9,
          "uploaded": 0,
          "bytes": 90,
          "toFix": [],
          "fixed": []
        },
        "stopping": false,
        "cleared": false
      }
    ]
  },
  "started": {
    "job": 11,
    "pressMs": null,
    "beforeMs": 5,
    "makingMs": 6,
    "listingMs": 7,
    "totalMs": 4294967295
  },
  "rereads": [
    {
      "job": 11,
      "album": "78",
      "atMs": 0,
      "how": "ours-changed"
    },
    {
      "job": 11,
      "album": "77",
      "atMs": 40,
      "how": "waited"
    }
  ]
})";
    // The comparison is on the written text, so a change in key order, a null or an indent fails
    // it. The streamed text is the actual reply, ready to compare with the golden one.
    EXPECT_EQ(json::write_pretty(wire::to_json(to_wire(shown))), golden)
        << json::write_pretty(wire::to_json(to_wire(shown)));
    EXPECT_EQ(f.engine.fill_mark.lock()->second, 500'000u);  // kept above the computed fill

    // A second view reads neither the other login's records nor its typed login again.
    EXPECT_EQ(uploads(f.needs, f.who, f.elsewhere, f.logins, look_up), shown);
    // The count of 1 also shows that "b-2" was not looked up: only the first waiting account is
    // shown.
    EXPECT_EQ(looked_up, 1);
}

TEST(UploadsView, NobodySignedInShowsNoRowsButTheOtherQueue) {
    Fixture f;
    f.board.read_all(*f.d.ledgers, f.d.where, "acct");
    // The board still holds the rows of "acct" from the pass above, but rows are shown only for
    // the account that is signed in.
    f.who.held.reset();
    const UploadsShown shown = uploads(f.needs, f.who, f.elsewhere, f.logins, [](auto&) { return std::nullopt; });
    EXPECT_TRUE(shown.rows.empty());
    ASSERT_TRUE(shown.elsewhere);
    EXPECT_EQ(shown.elsewhere->login, std::nullopt);
    // With nobody signed in no account is left out, so "acct" has a waiting queue as well. "a_1"
    // sorts before it, since the underscore comes before "c", and the count of 2 is its jobs 40
    // and 41.
    EXPECT_EQ(shown.elsewhere->jobs, 2u);
    // Without a typed login for that account the view gives the number of jobs but not their rows.
    EXPECT_TRUE(shown.elsewhere->rows.empty());
}

TEST(UploadsView, QueueStateWhileRunning) {
    Fixture f;
    f.engine.note([](engine::Reading& r) { r.queue.value = engine::Queue::Running{JobId{11}}; });
    // Builds the view afresh on each call, so that every check sees the engine as the lines just
    // before it left it.
    const auto state = [&] {
        return json::write_compact(wire::to_json(to_wire(own_uploads(f.needs, "acct").shown.queue)));
    };
    EXPECT_EQ(state(), R"({"state":"running","job":11})");
    *f.engine.wait_until.lock() = f.clock.now();  // no time left
    // A deadline equal to the present moment is already over, so the queue counts as running.
    EXPECT_EQ(state(), R"({"state":"running","job":11})");
    *f.engine.wait_until.lock() = f.clock.now() + std::chrono::milliseconds(1);
    // A single millisecond left is shown as 1 second, because the time is rounded up and a paused
    // queue does not show 0.
    EXPECT_EQ(state(), R"({"state":"paused","pause":{"pause":"asked-to-wait","seconds":1}})");
    auto renewing = std::make_shared<std::atomic<std::int32_t>>(1);
    *f.engine.renewals.lock() = renewing;
    // The wait set above has not run out, so this shows that renewing outranks being asked to
    // wait.
    EXPECT_EQ(state(), R"({"state":"paused","pause":{"pause":"renewing"}})");
    f.engine.note(
        [](engine::Reading& r) { r.queue.value = engine::Queue::Stopped{ledger::QueueStop::NotKept{"disk"}}; });
    // A stopped queue is reported as stopped even though the wait and the renewal are both still
    // in place.
    EXPECT_EQ(state(), R"({"state":"stopped","stop":{"stop":"not-kept","why":"disk"}})");
}

TEST(UploadsView, StoppingOnlyForTheRowsPressAndClearedUntilTheNextPress) {
    DataDir d;
    d.roster("acct", 3);
    // Three Begun events put the job at press 3, which then ends and is cleared.
    d.record("acct", 3, {begun(1), begun(1), begun(1), failed_end(ledger::Settled::read_back), E{E::Cleared{}}});
    Board board;
    board.read_all(*d.ledgers, d.where, "acct");
    board::Reading reading;
    // The stop is tied to press 3 and not just to the job, which is what lets it lapse at the next
    // press.
    reading.stopping = {{JobId{3}, 3}};
    // Calls the joining step directly, without an engine. The row is returned as a copy, so it
    // outlives the temporary view it was taken from.
    const auto row = [&] { return board::shown(reading, {}, board.rows("acct"), {}, {}).rows.at(0); };
    EXPECT_TRUE(row().stopping);
    EXPECT_TRUE(row().cleared);
    // No job list was passed in, so the name falls back to the job number.
    EXPECT_EQ(row().name, "3");
    EXPECT_FALSE(row().listed);
    d.record("acct", 3, {begun(1)});
    board.read_again(*d.ledgers, d.where, {d.folder("acct", 3)});
    // The fourth Begun moves the row to press 4. The stop for press 3 stays in the reading but no
    // longer matches, and the clearing belonged to the earlier press.
    EXPECT_EQ(row().press, 4u);
    EXPECT_FALSE(row().stopping);
    EXPECT_FALSE(row().cleared);
}

// A run that has ended and left the queue, while the board still holds the
// record as its last pass read it (in progress): the view reads that record
// again and draws the run ended, never interrupted.
TEST(UploadsView, ARunThatLeftTheQueueIsReadAgainBeforeItIsDrawn) {
    Fixture f;
    f.d.queue("acct", {11});
    f.board.read_all(*f.d.ledgers, f.d.where, "acct");
    // From here the disk and the board disagree: the queue is empty and the run has its end at
    // 800, while the board still has job 11 in progress. Leaving out the read_all above would lose
    // the stale state this test needs.
    f.d.queue("acct", {});
    f.d.record("acct", 11, {E{E::Ended{ledger::Settled::read_back, {}, {}}}}, 800);
    const UploadsShown shown = own_uploads(f.needs, "acct").shown;
    const auto row = std::ranges::find(shown.rows, JobId{11}, &UploadRow::job);
    // Must be fatal, because the iterator is dereferenced on the next line.
    ASSERT_NE(row, shown.rows.end());
    EXPECT_TRUE(std::holds_alternative<RowShown::Ended>(row->standing.value));
    // A record really left in progress stays interrupted.
    const auto left = std::ranges::find(shown.rows, JobId{17}, &UploadRow::job);
    ASSERT_NE(left, shown.rows.end());
    EXPECT_TRUE(std::holds_alternative<RowShown::Interrupted>(left->standing.value));
}

TEST(BoardReplays, AnUnchangedRecordIsNotReplayedAgain) {
    DataDir d;
    for (std::int64_t job = 1; job <= 3; ++job) {
        // The roster file is needed as well as the record, since a job without one is not drawn.
        d.roster("acct", job);
        d.record("acct", job, {begun(1)});
    }
    Board board;
    board.read_all(*d.ledgers, d.where, "acct");
    // One replay for each of the three records; replays counts over the life of the board.
    EXPECT_EQ(board.replays(), 3u);
    board.read_all(*d.ledgers, d.where, "acct");
    // Naming folders outright does not force a replay either: the record has to have changed.
    board.read_again(*d.ledgers, d.where, {d.folder("acct", 1), d.folder("acct", 2)});
    EXPECT_EQ(board.replays(), 3u);
    EXPECT_EQ(board.rows("acct").size(), 3u);

    d.record("acct", 2, {begun(1)});
    board.read_all(*d.ledgers, d.where, "acct");
    // Only job 2 has grown, so a pass over the three records adds one replay, going from 3 to 4.
    EXPECT_EQ(board.replays(), 4u);
    EXPECT_EQ(std::get<Read::Readable>(board.rows("acct").at(JobId{2}).value).press, 2u);
}

}  // namespace
}  // namespace zev::upload::board
