// The upload side as start-up assembles it, over a temporary data directory,
// a private keyring, the loopback platform and the loopback Zev service: the
// uploads view's commands through the dispatcher, a queue run asked for by
// Try Again with its keep-awake hold, the usage outbox sent under the person
// of the held directory, and the long-lived tasks telling the page and
// stopping at quit.
#include "desktop/src/app/uploads_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "desktop/src/app/bodies.hpp"
#include "desktop/src/app/tests/support/held_post.hpp"
#include "desktop/src/app/tests/support/upload_side.hpp"
#include "desktop/src/app/upload_bodies.hpp"
#include "session/keychain/keys.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/upload/confirm/queue.hpp"
#include "desktop/src/upload/engine/commands.hpp"
#include "desktop/src/upload_record/row.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"
#include "desktop/src/usage/report.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "directory/device/device.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::app {

using ipc::Answer;
using ipc::AppState;
using ipc::Call;
using ipc::Dispatcher;
using ipc::EventRegistry;
using ipc::Events;
using ipc::invoke;
using ipc::register_events;

namespace ZEV_TEST_FILE {

namespace life = upload::life;

constexpr std::int64_t job = 4100;
const std::string seed(32, '\x22');

enum class EndOfWait { stop, sign_out, quit };

// A signed-in machine with the upload side registered as start-up does.
class UploadSide : public testing::UploadSide {
protected:
    UploadSide() : testing::UploadSide({job, "Oak Primary", "oak-primary"}) {}

    // The platform asks an upload to wait an hour: Stop, signing out and
    // quitting each end the wait at once, rather than when the hour is up; the
    // wait itself stays on the engine for whatever runs next.
    void an_hours_wait_ends_by(EndOfWait way) {
        platform_.edit([](zev::provider::testing::FakeStudio& s) {
            s.storage[5] = zev::provider::testing::FakeStorage{1u << 30, 0, 1u << 30, false};
        });
        const std::string login = confirm_and_queue();
        ASSERT_FALSE(HasFailure());
        auto registry = std::make_shared<EventRegistry>();
        ASSERT_FALSE(register_events(*registry));
        auto tasks = UploadTasks::start(
            uploads_, std::make_shared<Events>(registry, [](const std::string&, const std::string&) {}),
            ShellNeeds{.background = [] { return true; }, .post = [](const life::Notice&) {}, .draw_the_dock = [] {}});
        platform_.answer_rate_limited("3600", 1, "/v4/photos");
        auto& engine = *uploads_->engine;

        EXPECT_EQ(value("retry_uploads", "{}"), "null");
        ASSERT_TRUE(eventually([&] { return engine.wait_until.copy().has_value(); }));
        const net::Clock::Instant asked_until = *engine.wait_until.copy();
        EXPECT_GT(asked_until - std::chrono::steady_clock::now(), std::chrono::minutes(59));

        const auto asked_at = std::chrono::steady_clock::now();
        switch (way) {
            case EndOfWait::stop:
                EXPECT_EQ(value("stop_upload", R"({"job":4100,"press":1})"), R"({"outcome":"stopped"})");
                break;
            case EndOfWait::sign_out:
                value("sign_out", "{}");
                break;
            case EndOfWait::quit:
                tasks->stop();
                break;
        }
        // Not a timing: a run still waiting out the hour fails here.
        ASSERT_TRUE(eventually([&] { return !uploads_->life->runs->running(); }));
        std::cout << "the run ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked_at)
                         .count()
                  << " ms after it was asked to\n";
        runtime_.join();
        EXPECT_EQ(*engine.wait_until.copy(), asked_until);

        const auto queued = upload::confirm::queue::read(jobs_->where, login);
        ASSERT_TRUE(queued);
        auto record = jobs_->ledgers.of(folder(login))->read();
        ASSERT_TRUE(record);
        if (way == EndOfWait::stop) {
            EXPECT_TRUE(queued->empty());
            EXPECT_FALSE(record->in_progress);
            EXPECT_NE(rows(login).back().second.find("discarded"), std::string::npos);
        } else {
            // The job stays queued and in progress for the next run.
            EXPECT_EQ(queued->size(), 1u);
            EXPECT_TRUE(record->in_progress);
        }
        if (way == EndOfWait::sign_out) {
            const auto queue = engine.reading.copy().queue;
            ASSERT_TRUE(std::holds_alternative<upload::engine::Queue::Paused>(queue.value));
            EXPECT_TRUE(std::holds_alternative<upload::ledger::Pause::SignedOut>(
                std::get<upload::engine::Queue::Paused>(queue.value).pause.value));
        }
    }
};

TEST_F(UploadSide, TheViewsCommandsAnswerThroughTheDispatcher) {
    // Before start-up registers the service the commands say so.
    {
        auto bare = std::make_shared<AppState>();
        Dispatcher unmanaged(built_bodies(), [](std::function<void()> task) { task(); }, bare);
        std::optional<Answer> answer;
        invoke(unmanaged, Call{"clear_uploads", json::Value::object({}), "main", nullptr,
                               [&answer](Answer a) { answer = std::move(a); }});
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->ok);
        EXPECT_NE(answer->json.find("state not managed for field `uploads`"), std::string::npos) << answer->json;
    }

    const std::string photo = R"("photo":"0f8fad5b-d9cb-469f-a165-70867728950e")";
    // Nobody signed in.
    EXPECT_EQ(value("stop_upload", R"({"job":4100,"press":1})"), R"({"outcome":"no-login"})");
    EXPECT_EQ(value("mark_fix_done", R"({"job":4100,"frame":"a.jpg",)" + photo + "}"), R"({"outcome":"no-login"})");
    // A photo id that does not read is answered before the login is asked.
    EXPECT_EQ(value("mark_fixes_done", R"({"job":4100,"fixes":[["a.jpg","nope"]]})"), R"({"outcome":"not-a-photo"})");
    EXPECT_EQ(value("clear_uploads", "{}"), "0");
    // Arguments the table checks, and the fix keys the body reads.
    EXPECT_FALSE(call("stop_upload", R"({"job":4100,"press":-1})").ok);
    EXPECT_FALSE(call("mark_fixes_done", R"({"job":4100,"fixes":[{"frame":"a.jpg"}]})").ok);

    const std::string login = sign_in();
    ASSERT_FALSE(login.empty());
    record(login, {upload::ledger::Event{upload::ledger::Event::Begun{1}}});
    ASSERT_TRUE(upload::confirm::queue::write(jobs_->where, login, {{JobId{job}, StudioId{5}, 100, 1}}));

    EXPECT_EQ(value("stop_upload", R"({"job":4100,"press":2})"), R"({"outcome":"pressed-again"})");
    EXPECT_EQ(value("stop_upload", R"({"job":4100,"press":1})"), R"({"outcome":"stopped"})");
    EXPECT_EQ(value("stop_upload", R"({"job":4100,"press":1})"), R"({"outcome":"already-ended"})");
    EXPECT_TRUE(upload::confirm::queue::read(jobs_->where, login)->empty());

    EXPECT_EQ(value("mark_fix_done", R"({"job":4100,"frame":"a.jpg",)" + photo + "}"), R"({"outcome":"marked"})");
    EXPECT_EQ(value("mark_fixes_done", R"({"job":4100,"fixes":[]})"), R"({"outcome":"marked"})");
    auto read = jobs_->ledgers.of(folder(login))->read();
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->in_progress);

    // Clear works on the board's rows: the launch reads the board.
    EXPECT_EQ(value("clear_uploads", "{}"), "0");
    uploads_->launch();
    runtime_.join();
    EXPECT_EQ(value("clear_uploads", "{}"), "1");
    EXPECT_EQ(value("clear_uploads", "{}"), "0");
}

TEST_F(UploadSide, TryAgainRunsTheQueueHoldingTheMachineAwake) {
    const std::string login = sign_in();
    ASSERT_FALSE(login.empty());
    ASSERT_TRUE(upload::confirm::queue::write(jobs_->where, login, {{JobId{job}, StudioId{5}, 100, 1}}));

    EXPECT_EQ(value("retry_uploads", "{}"), "null");
    runtime_.join();

    // The queued job has no confirmed upload kept: it ends as not kept and
    // leaves the queue; the queue itself goes on.
    EXPECT_FALSE(uploads_->life->runs->stop());
    EXPECT_TRUE(upload::confirm::queue::read(jobs_->where, login)->empty());
    // Awake while a run went, nothing held once it ended (the sign-in's own
    // run may have found the job queued as well).
    ASSERT_FALSE(power_->told.empty());
    ASSERT_EQ(power_->told.size() % 2, 0u);
    for (std::size_t i = 0; i < power_->told.size(); i += 2) {
        EXPECT_EQ(power_->told[i], life::Hold::keep_awake);
        EXPECT_EQ(power_->told[i + 1], std::nullopt);
    }
    EXPECT_FALSE(activity_->busy());
    EXPECT_FALSE(uploads_->life->runs->running());
}

TEST_F(UploadSide, AConfirmedQueuedJobIsDeliveredToThePlatformThroughTheQueue) {
    platform_.edit([](zev::provider::testing::FakeStudio& s) {
        s.storage[5] = zev::provider::testing::FakeStorage{1u << 30, 0, 1u << 30, false};
    });
    const std::string login = confirm_and_queue();
    ASSERT_FALSE(HasFailure());

    EXPECT_EQ(value("retry_uploads", "{}"), "null");
    runtime_.join();

    // The queue ran to its end and let the job go.
    EXPECT_FALSE(uploads_->life->runs->stop());
    EXPECT_TRUE(std::holds_alternative<upload::engine::Queue::Idle>(uploads_->engine->reading.copy().queue.value));
    EXPECT_TRUE(upload::confirm::queue::read(jobs_->where, login)->empty());
    // The platform holds every photo once, in its album, filed under its codes.
    const zev::provider::testing::FakeStudio studio = platform_.studio();
    ASSERT_EQ(studio.photos.size(), prepared.upload.frames.size());
    std::int64_t one_album = 0;
    for (const zev::provider::testing::FakeAlbum& album : studio.albums)
        if (album.job == job && album.name == "Oak Primary") one_album = album.id;
    ASSERT_NE(one_album, 0);
    auto read = jobs_->ledgers.of(folder(login))->read();
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->in_progress);
    for (const provider::UploadFrame& frame : prepared.upload.frames) {
        const upload::ledger::FrameRecord held = read->frame(frame.photo);
        ASSERT_TRUE(held.photo) << frame.photo;
        const std::string id = held.photo->photo.text();
        const auto sent = std::ranges::find(studio.photos, id, &zev::provider::testing::FakePhoto::id);
        ASSERT_NE(sent, studio.photos.end()) << frame.photo;
        EXPECT_EQ(sent->album, frame.album ? 31 : one_album) << frame.photo;
        for (provider::PasswordId code : frame.passwords) {
            const auto& filed = studio.filings.at(code.value);
            EXPECT_EQ(std::ranges::count(filed, id), 1) << frame.photo;
        }
    }
    EXPECT_TRUE(read->to_fix.empty());
    EXPECT_TRUE(read->failed.empty());
    // The job's usage report waits in the outbox.
    EXPECT_EQ(uploads_->outbox.count(), 1u);
}

// The lines of /proc/self/maps: every thread the process keeps, running or
// ended but not joined, holds its stack and guard page there.
std::size_t mappings_now() {
    std::ifstream maps("/proc/self/maps");
    std::size_t lines = 0;
    for (std::string line; std::getline(maps, line);) ++lines;
    return lines;
}

// A job of 240 photos goes in one round; the round's tasks run on a few
// threads it reuses, so the process does not hold a thread's stack for each
// photo until the round ends.
TEST_F(UploadSide, ARoundOfManyPhotosHoldsNoThreadPerPhoto) {
    platform_.edit([](zev::provider::testing::FakeStudio& s) {
        s.storage[5] = zev::provider::testing::FakeStorage{1u << 30, 0, 1u << 30, false};
    });
    (void)confirm_and_queue({.more = 237});
    ASSERT_FALSE(HasFailure());
    const std::size_t frames = prepared.upload.frames.size();
    const std::size_t before = mappings_now();
    std::size_t peak = before;
    EXPECT_EQ(value("retry_uploads", "{}"), "null");
    ASSERT_TRUE(eventually([&] {
        peak = std::max(peak, mappings_now());
        return std::holds_alternative<upload::engine::Queue::Idle>(uploads_->engine->reading.copy().queue.value) &&
               !uploads_->life->runs->running();
    }));
    runtime_.join();

    EXPECT_EQ(platform_.studio().photos.size(), frames);
    // A thread kept for each photo would add two lines a photo (its stack and
    // guard page); the allocator's own growth stays well under one a photo.
    EXPECT_LT(peak - before, frames) << "before " << before << ", at most " << peak;
}

TEST_F(UploadSide, AConfirmedQueuedJobStopsWithoutSendingWhenTheAccountLacksTheRoom) {
    platform_.edit([](zev::provider::testing::FakeStudio& s) {
        s.storage[5] = zev::provider::testing::FakeStorage{1000, 900, 100, false};
    });
    const std::string login = confirm_and_queue();
    ASSERT_FALSE(HasFailure());

    EXPECT_EQ(value("retry_uploads", "{}"), "null");
    runtime_.join();

    EXPECT_TRUE(platform_.studio().photos.empty());
    EXPECT_TRUE(upload::confirm::queue::read(jobs_->where, login)->empty());
    const auto reading = uploads_->engine->reading.lock();
    ASSERT_EQ(reading->ended.size(), 1u);
    const auto* stopped = std::get_if<upload::engine::Outcome::Stopped>(&reading->ended[0].second.outcome.value);
    ASSERT_NE(stopped, nullptr);
    const auto* cause = std::get_if<upload::ledger::JobStop>(&stopped->stopped.cause);
    ASSERT_NE(cause, nullptr);
    const auto* no_room = std::get_if<upload::ledger::JobStop::NoRoom>(&cause->value);
    ASSERT_NE(no_room, nullptr);
    EXPECT_EQ(no_room->free, 100u);
    EXPECT_GT(no_room->needed, 100u);
    // The job's record keeps the stop for the board.
    const auto written = rows(login);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back().first, "stopped");
    EXPECT_NE(written.back().second.find("no-room"), std::string::npos) << written.back().second;
}

// A confirmed upload that names no studio: the queue entry's studio is
// asked for its room, and a full account stops the job before any photo.
TEST_F(UploadSide, AJobWhoseUploadNamesNoStudioStillStopsForWantOfRoom) {
    platform_.edit([](zev::provider::testing::FakeStudio& s) {
        s.storage[5] = zev::provider::testing::FakeStorage{1000, 900, 100, false};
    });
    (void)confirm_and_queue({.with_studio = false});
    ASSERT_FALSE(HasFailure());

    EXPECT_EQ(value("retry_uploads", "{}"), "null");
    runtime_.join();

    EXPECT_TRUE(platform_.studio().photos.empty());
    const auto reading = uploads_->engine->reading.copy();
    ASSERT_EQ(reading.ended.size(), 1u);
    const auto* stopped = std::get_if<upload::engine::Outcome::Stopped>(&reading.ended[0].second.outcome.value);
    ASSERT_NE(stopped, nullptr);
    const auto* cause = std::get_if<upload::ledger::JobStop>(&stopped->stopped.cause);
    ASSERT_NE(cause, nullptr);
    EXPECT_TRUE(std::holds_alternative<upload::ledger::JobStop::NoRoom>(cause->value));
}

// One asked-to-wait deadline for the engine: the platform asks a survey to
// wait 10 s; the queued job that starts meanwhile waits for the same
// deadline before it asks anything, and the uploads view says
// "asked-to-wait" while it does. (The wait is long enough for the job to
// start within it on a loaded machine.)
TEST_F(UploadSide, AWaitTheSurveyWasAskedForHoldsTheQueuedJobAndTheViewSaysSo) {
    platform_.edit([](zev::provider::testing::FakeStudio& s) {
        s.storage[5] = zev::provider::testing::FakeStorage{1u << 30, 0, 1u << 30, false};
    });
    (void)confirm_and_queue();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(keychain::sealing_key(session_->items()).get());
    auto& engine = *uploads_->engine;
    const std::string status_read = "/v4/jobs/4100?fields=id%7Cstatus";
    platform_.answer_rate_limited("10", 1, status_read);
    // The next ask of the job's status, whoever makes it, notes when it came
    // (and is answered 503, which the read retries).
    std::mutex mutex;
    std::vector<net::Clock::Instant> asked_at;
    zev::provider::testing::Scripted noted;
    noted.prefix = status_read;
    noted.status = 503;
    noted.before = [&] {
        std::lock_guard lock(mutex);
        asked_at.push_back(std::chrono::steady_clock::now());
    };
    platform_.script(noted);

    auto survey = std::async(std::launch::async, [this] {
        return call("survey_upload", R"({"job":4100,"asked":false,"fresh":true,"progress":"__CHANNEL__:3"})");
    });
    ASSERT_TRUE(eventually([&] { return engine.wait_until.copy().has_value(); }));
    const net::Clock::Instant deadline = *engine.wait_until.copy();
    EXPECT_EQ(value("retry_uploads", "{}"), "null");
    // Looked at until it says so, for as long as the wait lasts.
    EXPECT_TRUE(zev::poll_until([&] { return value("uploads", "{}").find("asked-to-wait") != std::string::npos; },
                                deadline - std::chrono::steady_clock::now(), std::chrono::milliseconds(5)));
    ASSERT_EQ(survey.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    (void)survey.get();
    ASSERT_TRUE(eventually([&] { return !uploads_->life->runs->running(); }));
    runtime_.join();

    std::lock_guard lock(mutex);
    ASSERT_FALSE(asked_at.empty());
    EXPECT_GE(asked_at.front(), deadline);
    EXPECT_TRUE(std::holds_alternative<upload::engine::Queue::Idle>(engine.reading.copy().queue.value));
    EXPECT_EQ(platform_.studio().photos.size(), prepared.upload.frames.size());
}

TEST_F(UploadSide, ASignInReadsTheBoardAndResumesTheQueueAndSigningOutPausesIt) {
    // Nobody signed in: the run pauses and holds nothing.
    EXPECT_EQ(value("retry_uploads", "{}"), "null");
    const std::string login = sign_in();
    ASSERT_FALSE(login.empty());
    runtime_.join();
    // The press and the sign-in each reached `Runs` as a pressing occasion.
    EXPECT_EQ(uploads_->life->runs->resets(), 2u);
    EXPECT_EQ(uploads_->board->account(), login);
    EXPECT_TRUE(power_->told.empty());

    value("sign_out", "{}");
    const auto queue = uploads_->engine->reading.copy().queue;
    ASSERT_TRUE(std::holds_alternative<upload::engine::Queue::Paused>(queue.value));
    EXPECT_TRUE(std::holds_alternative<upload::ledger::Pause::SignedOut>(
        std::get<upload::engine::Queue::Paused>(queue.value).pause.value));
    EXPECT_EQ(uploads_->life->runs->stop(), std::nullopt);
}

// Every photo post (or the next `times`) held by the loopback platform until
// released (then answered 503), and released at the latest when the guard goes.
struct PostsOnHold {
    std::shared_ptr<testing::Held> held = std::make_shared<testing::Held>();
    explicit PostsOnHold(zev::provider::testing::FakePlatform& platform, int times = 1000) {
        zev::provider::testing::Scripted silent;
        silent.prefix = "/v4/photos";
        silent.method = "POST";
        silent.status = 503;
        silent.times = times;
        silent.before = [held = held] { held->arrive(); };
        platform.script(silent);
    }
    ~PostsOnHold() { held->release(); }
    PostsOnHold(const PostsOnHold&) = delete;
    PostsOnHold& operator=(const PostsOnHold&) = delete;
};

// The row's Stop while ten photos of the press are on their way to a
// platform that does not answer: the stop ends the posts rather than wait
// for answers, answers "stopped" once none is on the wire, and the record
// ends discarded with nothing written after; the queue run ends that job
// alone and goes idle.
TEST_F(UploadSide, AStopWithTenPhotosInFlightEndsThePressAndTheQueueGoesOn) {
    platform_.edit([](zev::provider::testing::FakeStudio& s) {
        s.storage[5] = zev::provider::testing::FakeStorage{1u << 30, 0, 1u << 30, false};
    });
    const std::string login = confirm_and_queue({.more = 9});
    ASSERT_FALSE(HasFailure());
    const PostsOnHold posts(platform_);
    const auto& held = posts.held;

    EXPECT_EQ(value("retry_uploads", "{}"), "null");
    ASSERT_TRUE(held->wait_for(10));
    // Each photo on the wire is counted where the stop waits.
    EXPECT_EQ(upload::engine::posting(*uploads_->engine, JobId{job}, 1), 10u);
    // And each stands in the table of photos in flight the uploads board reads.
    {
        const auto flying = uploads_->engine->flying.lock();
        EXPECT_EQ(flying->size(), 10u);
        for (const auto& [key, flight] : *flying) {
            EXPECT_EQ(flight.job, JobId{job});
            EXPECT_GT(flight.size, 0u);
        }
    }

    auto stop = std::async(std::launch::async, [this] { return call("stop_upload", R"({"job":4100,"press":1})"); });
    // Not a timing: a stop waiting on the unanswered posts would hang here.
    ASSERT_EQ(stop.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const Answer stopped = stop.get();
    EXPECT_TRUE(stopped.ok);
    EXPECT_EQ(stopped.json, R"({"outcome":"stopped"})");
    EXPECT_TRUE(uploads_->engine->attempts.lock()->empty());
    EXPECT_TRUE(uploads_->engine->flying.lock()->empty());
    held->release();
    ASSERT_TRUE(eventually([&] {
        return std::holds_alternative<upload::engine::Queue::Idle>(uploads_->engine->reading.copy().queue.value) &&
               !uploads_->life->runs->running();
    }));
    runtime_.join();

    const auto written = rows(login);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back().first, "ended");
    EXPECT_NE(written.back().second.find("discarded"), std::string::npos) << written.back().second;
    EXPECT_GE(std::ranges::count(written, std::string("sending"), &std::pair<std::string, std::string>::first), 10);
    EXPECT_EQ(std::ranges::count(written, std::string("answered"), &std::pair<std::string, std::string>::first), 0);
    EXPECT_TRUE(upload::confirm::queue::read(jobs_->where, login)->empty());
    EXPECT_FALSE(uploads_->life->runs->stop());
    const auto reading = uploads_->engine->reading.lock();
    ASSERT_FALSE(reading->ended.empty());
    EXPECT_TRUE(std::holds_alternative<upload::engine::Outcome::Discarded>(reading->ended.back().second.outcome.value));
}

// Three times the photos are on the wire when the photographer stops and
// presses Upload again: each post the stop cut off is on record as cut, not
// as an answer lost on the way, so the fourth press's run neither gives the
// photos up as never answered nor holds them back for the names the cuts
// left: it delivers them.
TEST_F(UploadSide, PostsAStopCutOffDoNotCountTowardGivingThePhotosUp) {
    platform_.edit([](zev::provider::testing::FakeStudio& s) {
        s.storage[5] = zev::provider::testing::FakeStorage{1u << 30, 0, 1u << 30, false};
    });
    const std::string login = confirm_and_queue();
    ASSERT_FALSE(HasFailure());
    const auto frames = static_cast<int>(prepared.upload.frames.size());
    const auto dir = scan_dir::ScanDir::at(folder(login));
    auto idle = [&] {
        return std::holds_alternative<upload::engine::Queue::Idle>(uploads_->engine->reading.copy().queue.value) &&
               !uploads_->life->runs->running();
    };
    for (std::uint32_t press = 1; press <= 4; ++press) {
        SCOPED_TRACE(press);
        if (press > 1) {
            // What the press of Upload leaves: a new run begun on record, the
            // confirmed upload and the queue entry under the press's number.
            const std::vector<upload::ledger::Event> begun = {
                upload::ledger::Event{upload::ledger::Event::Begun{prepared.upload.frames.size()}}};
            ASSERT_TRUE(jobs_->ledgers.of(folder(login))->append(begun, 10));
            prepared.press = press;
            ASSERT_TRUE(upload::confirm::queue::keep(dir, prepared));
            ASSERT_TRUE(upload::confirm::queue::write(jobs_->where, login, {{JobId{job}, StudioId{5}, 100, press}}));
        }
        if (press == 4) {
            EXPECT_EQ(value("retry_uploads", "{}"), "null");
            // The three stops each ended a run; this press's run ends the fourth.
            ASSERT_TRUE(eventually([&] {
                return idle() && std::ranges::count(rows(login), std::string("ended"),
                                                    &std::pair<std::string, std::string>::first) == 4;
            }));
            break;
        }
        const PostsOnHold posts(platform_, frames);
        EXPECT_EQ(value("retry_uploads", "{}"), "null");
        ASSERT_TRUE(posts.held->wait_for(frames));
        const std::string stop = R"({"job":4100,"press":)" + std::to_string(press) + "}";
        EXPECT_EQ(value("stop_upload", stop), R"({"outcome":"stopped"})");
        posts.held->release();
        ASSERT_TRUE(eventually(idle));
    }
    runtime_.join();

    const auto written = rows(login);
    EXPECT_EQ(std::ranges::count_if(
                  written, [](const auto& row) { return row.second.find(R"("cut":true)") != std::string::npos; }),
              3 * frames);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back().first, "ended");
    EXPECT_EQ(written.back().second.find("never-answered"), std::string::npos) << written.back().second;
    // Nor do the names the cut posts left hold the photos back: each is named
    // afresh and delivered, and the run ends with nothing failed.
    EXPECT_EQ(written.back().second.find("failed"), std::string::npos) << written.back().second;
    const zev::provider::testing::FakeStudio studio = platform_.studio();
    EXPECT_EQ(studio.photos.size(), prepared.upload.frames.size());
    const auto ann =
        std::ranges::find(studio.photos, std::string("4_ann.jpg"), &zev::provider::testing::FakePhoto::file_name);
    EXPECT_NE(ann, studio.photos.end());
    if (HasFailure())
        for (const auto& [kind, line] : written) std::fprintf(stderr, "  | %s\n", line.c_str());
}

// The platform stores each photo and holds its answer until the test lets
// it go; the Stop cuts those posts. The next press finds each cut post's
// photo in the album under the name it was sent with and takes it as its
// own: nothing is sent again under a new name, every photo is there once.
TEST_F(UploadSide, PhotosAStopCutOffAfterThePlatformStoredThemAreTakenBackByTheNextPress) {
    platform_.edit([](zev::provider::testing::FakeStudio& s) {
        s.storage[5] = zev::provider::testing::FakeStorage{1u << 30, 0, 1u << 30, false};
    });
    const std::string login = confirm_and_queue({.more = 4});
    ASSERT_FALSE(HasFailure());
    const auto frames = static_cast<int>(prepared.upload.frames.size());
    const auto dir = scan_dir::ScanDir::at(folder(login));
    auto idle = [&] {
        return std::holds_alternative<upload::engine::Queue::Idle>(uploads_->engine->reading.copy().queue.value) &&
               !uploads_->life->runs->running();
    };
    auto held = std::make_shared<testing::Held>();
    platform_.inject_faults(zev::provider::testing::FaultPlan{.stored = [held](std::size_t) { held->arrive(); }});
    EXPECT_EQ(value("retry_uploads", "{}"), "null");
    ASSERT_TRUE(held->wait_for(frames));
    EXPECT_EQ(value("stop_upload", R"({"job":4100,"press":1})"), R"({"outcome":"stopped"})");
    held->release();
    ASSERT_TRUE(eventually(idle));
    std::set<std::string> first;
    for (const zev::provider::testing::FakePhoto& p : platform_.studio().photos) first.insert(p.file_name);
    ASSERT_EQ(first.size(), prepared.upload.frames.size());

    const std::vector<upload::ledger::Event> begun = {
        upload::ledger::Event{upload::ledger::Event::Begun{prepared.upload.frames.size()}}};
    ASSERT_TRUE(jobs_->ledgers.of(folder(login))->append(begun, 10));
    prepared.press = 2;
    ASSERT_TRUE(upload::confirm::queue::keep(dir, prepared));
    ASSERT_TRUE(upload::confirm::queue::write(jobs_->where, login, {{JobId{job}, StudioId{5}, 100, 2}}));
    EXPECT_EQ(value("retry_uploads", "{}"), "null");
    ASSERT_TRUE(eventually([&] {
        return idle() &&
               std::ranges::count(rows(login), std::string("ended"), &std::pair<std::string, std::string>::first) == 2;
    }));
    runtime_.join();

    const auto written = rows(login);
    EXPECT_EQ(written.back().first, "ended");
    EXPECT_EQ(written.back().second.find("failed"), std::string::npos) << written.back().second;
    EXPECT_EQ(std::ranges::count_if(written,
                                    [](const auto& row) {
                                        return row.first == "adopted" &&
                                               row.second.find(R"("ours":true)") != std::string::npos;
                                    }),
              frames);
    std::map<std::string, int> names;
    for (const zev::provider::testing::FakePhoto& p : platform_.studio().photos) ++names[p.file_name];
    std::map<std::string, int> once;
    for (const std::string& name : first) once[name] = 1;
    EXPECT_EQ(names, once);
    if (HasFailure())
        for (const auto& [kind, line] : written) std::fprintf(stderr, "  | %s\n", line.c_str());
}

// Signing out while photos are on their way pauses the queue once the posts
// come back: the press stays in progress and the job stays queued for the
// next sign-in.
TEST_F(UploadSide, SigningOutWithPhotosInFlightPausesTheQueueKeepingTheJob) {
    platform_.edit([](zev::provider::testing::FakeStudio& s) {
        s.storage[5] = zev::provider::testing::FakeStorage{1u << 30, 0, 1u << 30, false};
    });
    const std::string login = confirm_and_queue({.more = 9});
    ASSERT_FALSE(HasFailure());
    const PostsOnHold posts(platform_);
    const auto& held = posts.held;

    EXPECT_EQ(value("retry_uploads", "{}"), "null");
    ASSERT_TRUE(held->wait_for(10));
    value("sign_out", "{}");
    held->release();
    ASSERT_TRUE(eventually([&] { return !uploads_->life->runs->running(); }));
    runtime_.join();

    const auto queue = uploads_->engine->reading.copy().queue;
    ASSERT_TRUE(std::holds_alternative<upload::engine::Queue::Paused>(queue.value));
    EXPECT_TRUE(std::holds_alternative<upload::ledger::Pause::SignedOut>(
        std::get<upload::engine::Queue::Paused>(queue.value).pause.value));
    EXPECT_FALSE(uploads_->life->runs->stop());
    const auto entries = upload::confirm::queue::read(jobs_->where, login);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 1u);
    auto read = jobs_->ledgers.of(folder(login))->read();
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->in_progress);
    EXPECT_TRUE(uploads_->engine->attempts.lock()->empty());
}

TEST_F(UploadSide, AnHoursWaitEndsAtTheRowsStop) { an_hours_wait_ends_by(EndOfWait::stop); }
TEST_F(UploadSide, AnHoursWaitEndsAtSigningOut) { an_hours_wait_ends_by(EndOfWait::sign_out); }
TEST_F(UploadSide, AnHoursWaitEndsAtQuit) { an_hours_wait_ends_by(EndOfWait::quit); }

// A platform refusing the run's token, and the renewed one after it, stops
// the whole queue: the job stays queued for a later run and nothing is sent.
TEST_F(UploadSide, ARefusedRenewedTokenStopsTheQueueKeepingTheJobQueued) {
    const std::string login = confirm_and_queue();
    ASSERT_FALSE(HasFailure());
    zev::provider::testing::Scripted refused;
    refused.prefix = "/v4/jobs/4100";
    refused.status = 401;
    refused.times = 1000;
    platform_.script(refused);

    EXPECT_EQ(value("retry_uploads", "{}"), "null");
    ASSERT_TRUE(eventually([&] {
        return std::holds_alternative<upload::engine::Queue::Stopped>(uploads_->engine->reading.copy().queue.value);
    }));
    runtime_.join();
    const auto queue = uploads_->engine->reading.copy().queue;
    EXPECT_EQ(std::get<upload::engine::Queue::Stopped>(queue.value).stop,
              upload::ledger::QueueStop{upload::ledger::QueueStop::LoginRefused{}});
    EXPECT_TRUE(uploads_->life->runs->stop());
    const auto entries = upload::confirm::queue::read(jobs_->where, login);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].job, JobId{job});
    EXPECT_TRUE(platform_.studio().photos.empty());
}

TEST_F(UploadSide, StartUpSendsStagedReportsUnderTheHeldDirectorysPerson) {
    usage::JobUsage counted;
    counted.photos = 3;
    counted.photographers = {{"ann", 1, 1, 2, 0, 40}};
    for (std::int64_t id : {7, 8})
        ASSERT_TRUE(
            uploads_->outbox.stage(usage::report(counted, "gotphoto", 12, id, 1700, usage::Finish::committed())));

    // No device key filed: nothing is sent and no key is minted.
    std::ostringstream err;
    uploads_->send_usage(err);
    EXPECT_TRUE(zev_.usage_records().empty());
    EXPECT_EQ(uploads_->outbox.count(), 2u);
    auto& items = session_->items();
    EXPECT_EQ(items.read_now("device.seed").value_or(std::nullopt), std::nullopt);

    // A key, but no directory yet: the reports wait.
    ASSERT_TRUE(items.write_now("device.seed", {reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()}));
    auto key = device::DeviceSigningKey::from_seed({reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()});
    ASSERT_TRUE(key);
    const std::string device = key->public_key().encoded();
    zev_.enroll(device);
    uploads_->send_usage(err);
    EXPECT_TRUE(zev_.usage_records().empty());

    // The held directory names this machine's person: both go, signed.
    directory::DirectoryClaims claims;
    claims.device = DeviceId{device};
    claims.own = directory::OwnEntry{PersonId{"p-ann"}, "Ann"};
    claims.issued_at_ms = 1;
    claims.expires_at_ms = 4'000'000'000'000;
    const std::string reply = directory_testing::signed_reply(directory_testing::document_text(claims), zev_.key());
    ASSERT_TRUE(items.write_now(directory::directory_item,
                                {reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()}));
    // The first is refused as rate limited: the run stops there, both stay.
    zev_.script_usage({{429, R"({"error":"rate_limited"})"}});
    uploads_->send_usage(err);
    EXPECT_EQ(zev_.usage_records().size(), 1u);
    EXPECT_EQ(uploads_->outbox.count(), 2u);
    EXPECT_NE(err.str().find("kept: KeepPending(License(RateLimited))"), std::string::npos) << err.str();

    // The start-up's run sends both and empties the outbox.
    uploads_->send_usage(err);
    EXPECT_EQ(zev_.usage_records().size(), 3u);
    EXPECT_EQ(uploads_->outbox.count(), 0u);
    EXPECT_TRUE(zev_.refusals().empty());
}

TEST_F(UploadSide, TheTasksTellThePageOfChangesAndStopAtQuit) {
    auto registry = std::make_shared<EventRegistry>();
    ASSERT_FALSE(register_events(*registry));
    std::mutex mutex;
    std::condition_variable told;
    std::vector<std::string> events;
    auto to_here = std::make_shared<Events>(registry, [&](const std::string& name, const std::string&) {
        std::lock_guard lock(mutex);
        events.push_back(name);
        told.notify_all();
    });
    auto tasks = UploadTasks::start(
        uploads_, to_here,
        ShellNeeds{.background = [] { return true; }, .post = [](const life::Notice&) {}, .draw_the_dock = [] {}});
    const std::string login = sign_in();
    record(login, {upload::ledger::Event{upload::ledger::Event::Begun{1}}});
    {
        std::unique_lock lock(mutex);
        // A generous bound: the pass is woken by the append at once.
        EXPECT_TRUE(told.wait_for(lock, std::chrono::seconds(20), [&] { return !events.empty(); }));
        EXPECT_EQ(events.front(), "uploads-changed");
    }
    // Letting the job slot go is told as well.
    {
        auto taken = jobs_->scans->take_or_holder(std::nullopt, scan::kind::scan);
        ASSERT_TRUE(taken);
        taken->slot.release();
        std::unique_lock lock(mutex);
        EXPECT_TRUE(told.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return std::ranges::find(events, "scan-slot-freed") != events.end(); }));
    }
    tasks->stop();
    tasks.reset();
}

TEST_F(UploadSide, CommandsThatMoveAJobsRowsRedrawTheBoard) {
    auto registry = std::make_shared<EventRegistry>();
    ASSERT_FALSE(register_events(*registry));
    auto tasks = UploadTasks::start(
        uploads_, std::make_shared<Events>(registry, [](const std::string&, const std::string&) {}),
        ShellNeeds{.background = [] { return true; }, .post = [](const life::Notice&) {}, .draw_the_dock = [] {}});
    const std::string login = sign_in();
    using upload::ledger::Event;
    record(login, {Event{Event::Begun{1}}, Event{Event::Ended{upload::ledger::Settled::read_back, {}, {}}}});
    uploads_->read_the_board(true);
    const auto on_board = [&] { return uploads_->board->rows(login).contains(JobId{job}); };
    ASSERT_TRUE(eventually(on_board));

    // Closed behind the board's back, the job stays drawn until a command
    // says its rows may have moved: reopening it draws it again.
    const auto roster = jobs_->where.rosters / login / (std::to_string(job) + ".roster");
    std::filesystem::path marker = roster;
    marker += ".closing";
    std::ofstream(marker) << "closed";
    uploads_->read_the_board(true);
    ASSERT_TRUE(eventually([&] { return !on_board(); }));
    EXPECT_EQ(value("reopen_job", R"({"job":4100})"), R"("put-back")");
    EXPECT_TRUE(eventually(on_board));

    // Finishing the job takes its row off the board (the job holds no work
    // of its own here, so the finish bar offers to remove it from the device).
    // The act in its object form reads as the word does.
    const std::string finished = value("finish_job", R"({"job":4100,"control":{"remove-from-device":null}})");
    EXPECT_NE(finished.find("removed"), std::string::npos) << finished;
    EXPECT_TRUE(eventually([&] { return !on_board(); })) << finished;

    // So does letting the job's folder go, with its record, once the job is
    // drawn again.
    state_->manage(JobWorkService::open(jobs_, std::nullopt));
    std::filesystem::remove(marker);
    std::ofstream(roster) << "sealed";
    uploads_->read_the_board(true);
    ASSERT_TRUE(eventually(on_board));
    EXPECT_EQ(value("unbind_folder", R"({"job":4100,"warned":null})"), R"({"outcome":"unbound"})");
    EXPECT_FALSE(std::filesystem::exists(folder(login)));
    EXPECT_TRUE(eventually([&] { return !on_board(); }));
    tasks->stop();
}

TEST(UploadHost, HostAndPortOfAnAddress) {
    struct Case {
        std::string_view address;
        std::optional<std::pair<std::string, std::uint16_t>> answer;
    };
    const Case cases[] = {
        {"https://upload.example.com/v4", std::pair{std::string("upload.example.com"), std::uint16_t{443}}},
        {"http://127.0.0.1:8123/api/v4", std::pair{std::string("127.0.0.1"), std::uint16_t{8123}}},
        {"https://[::1]:9/", std::pair{std::string("::1"), std::uint16_t{9}}},
        {"https://host", std::pair{std::string("host"), std::uint16_t{443}}},
        {"ftp://host/", std::nullopt},
        {"https://host:0/", std::nullopt},
        {"https://host:70000/", std::nullopt},
        {"https://host:/", std::nullopt},
        {"https://user@host/", std::nullopt},
        {"https:///v4", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(host_and_port(c.address), c.answer);
    }
}

}  // namespace
}  // namespace zev::app
