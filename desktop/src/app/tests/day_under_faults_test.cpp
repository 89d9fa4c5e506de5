// A whole generated picture day taken from the folder to the platform while
// the platform misbehaves: the application is assembled as start-up does, in
// a process of its own (this program run again for one case), signs in,
// scans, calibrates and matches the day, commits its codes into the files,
// surveys and presses Upload. The loopback platform then drops connections,
// asks to wait, answers server errors, stalls, answers garbage to photo
// sends, loses answers after storing, and removes the upload's album, at
// random from a seed (from the first photo sent on); once,
// mid-run, the uploading process is killed outright and started again, and
// the restarted application goes on from its record.
//
// A small second job is queued ahead of the day; the platform asks it to
// wait 4 s at its first photo: the day's job, and a survey of the day made
// meanwhile, ask the platform nothing before the wait is over, and the
// uploads view says "asked-to-wait" while it lasts.
//
// Afterwards the platform holds every delivered photo exactly once, in its
// album at its place, filed under each of its codes and under no other, and
// no stored body carries a code; the record replays to its end with nothing
// failed or to fix, and the job's usage report waits in the outbox.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <set>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/support/tests/support/spin.hpp"
#include "desktop/src/app/tests/support/day_app.hpp"
#include "desktop/src/upload/confirm/queue.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"
#include "desktop/src/usage/outbox.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/program_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::app {
namespace ZEV_TEST_FILE {

namespace fsys = std::filesystem;
using nlohmann::json;

// A day of 100 files (about 84 delivered) keeps each seed within its few
// minutes under the sanitizers; the benchmark uploads a day of 1,000.
constexpr int day_photos = 100;
constexpr int day_subjects = 24;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

using DayApp = testing::DayApp;

// The small job queued ahead of the day: one photo, filed under its first code.
constexpr std::int64_t small_job = 9100;
constexpr std::int64_t small_codes[] = {9101, 9102};
constexpr int asked_to_wait_s = 4;

std::int64_t steady_ns(std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// Confirms and queues the small job under the login, as a press leaves it.
void queue_small_job(DayApp& app, const zev::testing::PictureDay& day, const fsys::path& photos) {
    const std::string& login = day.login;
    fsys::create_directories(photos);
    upload::confirm::Prepared prepared;
    prepared.folder = photos;
    prepared.press = 1;
    prepared.usage = upload::confirm::Counted{day.studio.value, usage::JobUsage{}};
    prepared.upload.job = JobId{small_job};
    prepared.upload.one_album = "Staff";
    provider::UploadFrame frame;
    frame.photo = "staff.jpg";
    frame.passwords = {provider::PasswordId{small_codes[0]}};
    frame.order = 1;
    prepared.upload.frames.push_back(frame);
    prepared.paths[frame.photo] = photos / frame.photo;
    zev::testing::write_file(photos / frame.photo, zev::testing::make_jpeg({.width = 48}));
    const fsys::path folder = app.jobs->where.scans / login / std::to_string(small_job);
    const fsys::path roster = app.jobs->where.rosters / login / (std::to_string(small_job) + ".roster");
    fsys::create_directories(roster.parent_path());
    std::ofstream(roster) << "sealed";
    fsys::create_directories(folder);
    const std::vector<upload::ledger::Event> begun = {upload::ledger::Event{upload::ledger::Event::Begun{1}}};
    if (!app.jobs->ledgers.of(folder)->append(begun, 10))
        throw std::runtime_error("the small job's record was not written");
    const auto dir = scan_dir::ScanDir::at(folder);
    scan::Catalog catalog;
    catalog.roots = {photos};
    catalog.first_folder = photos;
    if (!catalog.keep(dir) || !upload::confirm::queue::keep(dir, prepared) ||
        !upload::confirm::queue::write(app.jobs->where, login, {{JobId{small_job}, day.studio, 100, 1}}))
        throw std::runtime_error("the small job was not queued");
}

// Watches for the engine's wait the platform asks the small job for: once
// it is set, surveys the day while it lasts and reads the uploads view until
// it says so; leaves what it saw in `wait.json`, and "wait.done" once it has
// seen all it will (the kill waits for that, so a survey still running on a
// loaded machine is not cut off before it answers).
std::thread watch_the_wait(DayApp& app, const zev::testing::PictureDay& day, const fsys::path& dir) {
    return std::thread([&app, job = day.job.value, dir] {
        json seen = json::object();
        auto write = [&] {
            std::ofstream(dir / "wait.json.tmp") << seen.dump();
            fsys::rename(dir / "wait.json.tmp", dir / "wait.json");
        };
        struct Done {
            fsys::path file;
            ~Done() { std::ofstream{file}; }
        } done{dir / "wait.done"};
        try {
            std::optional<net::Clock::Instant> deadline;
            const bool set = zev::spin_until(
                [&] {
                    deadline = app.uploads->engine->wait_until.copy();
                    return deadline && *deadline > std::chrono::steady_clock::now() + std::chrono::seconds(2);
                },
                std::chrono::seconds(600));
            if (!set) return;
            seen["deadline_ns"] = steady_ns(*deadline);
            write();
            seen["survey_ns"] = steady_ns(std::chrono::steady_clock::now());
            auto survey = std::async(std::launch::async, [&app, job] {
                return app.call("survey_upload",
                                {{"job", job}, {"asked", false}, {"fresh", true}, {"progress", "__CHANNEL__:5"}});
            });
            seen["said_so"] = zev::poll_until(
                [&] { return app.call("uploads", json::object()).dump().find("asked-to-wait") != std::string::npos; },
                *deadline - std::chrono::steady_clock::now(), std::chrono::milliseconds(5));
            write();
            seen["survey"] = survey.get()["outcome"];
        } catch (const std::exception& e) {
            seen["error"] = e.what();
        }
        write();
    });
}

// The first launch: the day made, scanned, committed, surveyed and pressed;
// then the upload runs until this process is killed.
int first_launch(const fsys::path& dir) {
    DayApp app(dir / "data", env("ZEV_DAY_API"));
    zev::testing::PictureDay day =
        zev::testing::plan_day({.seed = static_cast<std::uint32_t>(std::stoul(env("ZEV_DAY_SEED"))),
                                .subjects = day_subjects,
                                .photos = day_photos});
    const std::string print = testing::ready_day(app, day, dir / "data", dir / "photos");
    queue_small_job(app, day, dir / "staff");
    std::thread watcher = watch_the_wait(app, day, dir);
    struct Joined {
        std::thread& thread;
        ~Joined() {
            if (thread.joinable()) thread.join();
        }
    } joined{watcher};
    testing::press(app, day, print);

    // What the press confirmed, for the checks after the last launch.
    const scan_dir::ScanDir scan_dir = *scan_dir::ScanDir::of(app.jobs->scans->where().scans, day.login, day.job);
    const auto confirmed = upload::confirm::queue::kept(scan_dir, app.uploads->platform.commit_capabilities().upload);
    if (!confirmed || !*confirmed) throw std::runtime_error("nothing confirmed");
    json expected = {{"login", day.login},
                     {"job", day.job.value},
                     {"folder", scan_dir.path().string()},
                     {"one_album", (*confirmed)->upload.one_album},
                     {"frames", json::array()}};
    for (const provider::UploadFrame& frame : (*confirmed)->upload.frames) {
        json codes = json::array();
        for (provider::PasswordId code : frame.passwords) codes.push_back(code.value);
        expected["frames"].push_back({{"photo", frame.photo},
                                      {"album", frame.album.value_or((*confirmed)->upload.one_album)},
                                      {"group", frame.kind == provider::PhotoKind::group},
                                      {"order", frame.order},
                                      {"codes", codes}});
    }
    std::ofstream(dir / "expected.json.tmp") << expected.dump();
    fsys::rename(dir / "expected.json.tmp", dir / "expected.json");
    // Killed in the middle of the run: waits for that while the run goes on.
    // A run that ends by itself first is a failure of the test's set-up, and
    // so is one still going after a bound that only stops a hang.
    bool going = false;
    (void)zev::poll_until(
        [&] {
            const bool idle = testing::queue_idle(app, day.login);
            if (going && idle) return true;
            going = going || !idle;
            return false;
        },
        std::chrono::minutes(10), std::chrono::milliseconds(200));
    return 3;
}

// Upload Again, as the operator does on a job whose run ended short: the
// album vanishing under a run more often than it recovers from stops the job
// "try later". Whether the press was made.
bool upload_again(DayApp& app, const json& expected) {
    const auto record = upload::ledger::UploadLedger(fsys::path(expected["folder"].get<std::string>())).read();
    if (!record || (record->failed.empty() && !record->stop)) return false;
    std::fprintf(stderr, "the run ended short: %zu failed%s\n", record->failed.size(), record->stop ? ", stopped" : "");
    const json survey = {{"job", expected["job"]}, {"asked", true}, {"fresh", true}, {"progress", "__CHANNEL__:4"}};
    const json surveyed = app.call("survey_upload", survey);
    if (surveyed["outcome"] != "surveyed") throw std::runtime_error("survey: " + surveyed.dump());
    const json pressed = app.call(
        "upload_job",
        {{"job", expected["job"]}, {"fields", json::array()}, {"seen", surveyed["detail"]["schemes"][0]["print"]}});
    if (pressed.dump().find("refused") != std::string::npos) throw std::runtime_error("press: " + pressed.dump());
    // The new press places what it sends after what the album already holds:
    // its orders are kept beside the first press's for the checks.
    const auto dir = scan_dir::ScanDir::at(fsys::path(expected["folder"].get<std::string>()));
    const auto confirmed = upload::confirm::queue::kept(dir, app.uploads->platform.commit_capabilities().upload);
    if (!confirmed || !*confirmed) throw std::runtime_error("the press kept nothing");
    json orders = json::object();
    for (const provider::UploadFrame& frame : (*confirmed)->upload.frames) orders[frame.photo] = frame.order;
    const fsys::path again =
        fsys::path(env("ZEV_DAY_DIR")) / ("again-" + std::to_string((*confirmed)->press.value_or(0)));
    std::ofstream(again.string() + ".tmp") << orders.dump();
    fsys::rename(again.string() + ".tmp", again.string() + ".json");
    return true;
}

// A later launch: the session restored as the page asks at start, the board
// read and the queue resumed; Try Again while the queue still holds the job,
// Upload Again once it ended short.
int later_launch(const fsys::path& dir, const std::string& login) {
    const json expected = json::parse(std::ifstream(dir / "expected.json"));
    DayApp app(dir / "data", env("ZEV_DAY_API"));
    const json restored = app.call("restore_session", json::object());
    if (restored.dump().find("signed-in") == std::string::npos)
        app.call("sign_in", {{"username", "ann"}, {"password", "pw"}});
    // The page restores the kept jobs list at start; the queue runs the jobs listed.
    app.call("restore_jobs", {{"query", ""}, {"today", "2026-05-10"}});
    app.runtime.post([uploads = app.uploads] { uploads->launch(); });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    auto idle_since = std::chrono::steady_clock::now();
    int pressed_again = 0;
    while (std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (testing::queue_idle(app, login)) {
            if (pressed_again == 3 || !upload_again(app, expected)) return 0;
            ++pressed_again;
            std::fprintf(stderr, "pressed Upload again\n");
            idle_since = std::chrono::steady_clock::now();
            continue;
        }
        const bool running = app.uploads->life->runs->running();
        if (running) {
            idle_since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - idle_since > std::chrono::seconds(3)) {
            app.call("retry_uploads", json::object());
            idle_since = std::chrono::steady_clock::now();
        }
    }
    return 4;
}

// The application's process for one launch, run by the test below.
TEST(DayLaunch, DISABLED_Run) {
    const fsys::path dir = env("ZEV_DAY_DIR");
    ASSERT_FALSE(dir.empty());
    int code = 5;
    try {
        code = env("ZEV_DAY_STEP") == "first" ? first_launch(dir) : later_launch(dir, env("ZEV_DAY_LOGIN"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "launch failed: %s\n", e.what());
    }
    std::fflush(nullptr);
    ::_exit(code);
}

// Runs one launch as a process of its own; answers its pid.
pid_t launch(const fsys::path& dir, const std::string& api, std::uint32_t seed, const std::string& step,
             const std::string& login) {
    std::vector<std::string> vars = {"ZEV_DAY_DIR=" + dir.string(), "ZEV_DAY_API=" + api,
                                     "ZEV_DAY_SEED=" + std::to_string(seed), "ZEV_DAY_STEP=" + step,
                                     "ZEV_DAY_LOGIN=" + login};
    for (char** e = environ; *e; ++e) vars.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string self = fsys::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=DayLaunch.DISABLED_Run";
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::vector<char*> argv = {self.data(), filter.data(), disabled.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

int wait_for(pid_t pid, bool& killed) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DayUnderFaults : public keychain::testing::ProgramKeyring<::testing::TestWithParam<std::uint32_t>> {};

TEST_P(DayUnderFaults, EveryPhotoArrivesOnceThroughFaultsAndAKill) {
    const std::uint32_t seed = GetParam();
    fs::testing::TempDir tmp;
    const fsys::path dir = tmp.path();
    const zev::testing::PictureDay day =
        zev::testing::plan_day({.seed = seed, .subjects = day_subjects, .photos = day_photos});
    // The kill comes once the press is on record and a quarter to a half of
    // the day is stored; the album goes a little later.
    std::mt19937 pick(seed);
    const std::size_t kill_at = day_photos / 4 + pick() % (day_photos / 4);
    std::atomic<pid_t> first{-1};
    std::atomic<bool> killed_it{false};
    zev::provider::testing::FakePlatform platform;
    std::map<std::int64_t, std::string> code_of;  // password id -> code
    testing::offer_day(
        platform, day,
        [&](zev::provider::testing::FakeStudio& studio) {
            studio.jobs.push_back({small_job, "Staff photos", "staff", "created", "2026-05-04", std::nullopt, 2});
            for (std::int64_t code : small_codes)
                studio.passwords.push_back({code, small_job, "S" + std::to_string(code), code * 10});
        },
        [&](std::int64_t id, const std::string& code) { code_of[id] = code; });
    // The small job's first photo is asked to wait.
    std::atomic<std::int64_t> asked_at_ns{0};
    zev::provider::testing::Scripted wait;
    wait.prefix = "/v4/photos";
    wait.method = "POST";
    wait.status = 429;
    wait.headers = {{"Retry-After", std::to_string(asked_to_wait_s)}};
    wait.before = [&asked_at_ns] { asked_at_ns = steady_ns(std::chrono::steady_clock::now()); };
    platform.script(wait);

    platform.inject_faults({.seed = seed,
                            .per_mille = 40,
                            .stall = std::chrono::milliseconds(1500),
                            .remove_album_after = kill_at + 10 + pick() % 10,
                            // With the kill's, two lost answers at most for
                            // one photo: at three the run gives the photo up
                            // for an hour, so that a late store is found
                            // before it is sent again.
                            .losses_per_photo = 1,
                            .stored = [&](std::size_t stored) {
                                if (stored < kill_at || killed_it || !fsys::exists(dir / "expected.json")) return;
                                // The watch of the small job's wait is seen to its end first.
                                (void)zev::poll_until([&] { return fsys::exists(dir / "wait.done"); },
                                                      std::chrono::seconds(120));
                                bool not_yet = false;
                                if (first.load() > 0 && killed_it.compare_exchange_strong(not_yet, true) &&
                                    ::kill(first.load(), SIGKILL) != 0)
                                    killed_it = false;
                            }});

    first = launch(dir, platform.base(), seed, "first", "");
    ASSERT_GT(first.load(), 0);
    bool killed = false;
    const int first_code = wait_for(first.load(), killed);
    ASSERT_TRUE(killed) << "the first launch ended by itself with " << first_code;
    ASSERT_TRUE(fsys::exists(dir / "expected.json"));
    const json expected = json::parse(std::ifstream(dir / "expected.json"));
    const std::string login = expected["login"];
    const pid_t again = launch(dir, platform.base(), seed, "again", login);
    ASSERT_GT(again, 0);
    // On a failure, what the platform and the record say.
    auto tell = [&] {
        const zev::provider::testing::FakeStudio studio = platform.studio();
        std::size_t played = 0;
        for (const auto& [fault, times] : platform.faults_played()) played += times;
        std::fprintf(stderr, "%zu photos stored of %zu, %zu faults played, %zu requests\n", studio.photos.size(),
                     expected["frames"].size(), played, platform.request_count());
        std::ifstream rows(fsys::path(expected["folder"].get<std::string>()) / "upload.jsonl");
        std::vector<std::string> lines;
        for (std::string line; std::getline(rows, line);) lines.push_back(line);
        for (std::size_t i = lines.size() > 400 ? lines.size() - 400 : 0; i < lines.size(); ++i)
            std::fprintf(stderr, "  | %s\n", lines[i].c_str());
    };
    struct Told {
        std::function<void()> tell;
        ~Told() {
            if (::testing::Test::HasFailure()) tell();
        }
    } told{tell};
    EXPECT_EQ(wait_for(again, killed), 0);
    if (HasFailure()) return;

    // The wait the small job was asked for held the day's job and the
    // survey made meanwhile: nothing of the day reached the platform from
    // the 429 until the wait was over; the view said so while it lasted.
    ASSERT_TRUE(fsys::exists(dir / "wait.json"));
    const json waited = json::parse(std::ifstream(dir / "wait.json"));
    ASSERT_TRUE(waited.contains("deadline_ns")) << waited.dump();
    EXPECT_FALSE(waited.contains("error")) << waited.dump();
    EXPECT_EQ(waited.value("said_so", false), true) << waited.dump();
    EXPECT_EQ(waited.value("survey", json()), "surveyed") << waited.dump();
    const std::int64_t deadline_ns = waited["deadline_ns"];
    ASSERT_GT(asked_at_ns.load(), 0);
    EXPECT_LT(waited.value("survey_ns", deadline_ns), deadline_ns) << "the survey began after the wait";
    const std::string of_day = "/jobs/" + std::to_string(day.job.value);
    const std::string of_day_codes = "job_id=" + std::to_string(day.job.value);
    std::size_t day_asks_after = 0;
    for (const zev::provider::testing::Received& r : platform.requests()) {
        const bool of_the_day =
            r.target.find(of_day) != std::string::npos || r.target.find(of_day_codes) != std::string::npos;
        const std::int64_t at = steady_ns(r.at);
        if (!of_the_day || at < asked_at_ns.load()) continue;
        EXPECT_GE(at, deadline_ns) << r.method << " " << r.target << " came " << (deadline_ns - at) / 1'000'000
                                   << " ms before the wait was over";
        ++day_asks_after;
    }
    EXPECT_GT(day_asks_after, 0u);

    // Every delivered photo once, in its album at its place, under its codes;
    // the small job's photo in its own album.
    const zev::provider::testing::FakeStudio studio = platform.studio();
    const auto record = upload::ledger::UploadLedger(fsys::path(expected["folder"].get<std::string>())).read();
    ASSERT_TRUE(record);
    ASSERT_FALSE(expected["frames"].empty());
    std::size_t small_photos = 0;
    for (const zev::provider::testing::FakePhoto& photo : studio.photos) {
        const auto album = std::ranges::find(studio.albums, photo.album, &zev::provider::testing::FakeAlbum::id);
        if (album == studio.albums.end() || album->job != small_job) continue;
        ++small_photos;
        EXPECT_EQ(album->name, "Staff");
        const auto filed = studio.filings.find(small_codes[0]);
        ASSERT_NE(filed, studio.filings.end());
        EXPECT_EQ(std::ranges::count(filed->second, photo.id), 1);
    }
    EXPECT_EQ(small_photos, 1u);
    EXPECT_EQ(studio.photos.size(), expected["frames"].size() + small_photos);
    std::map<std::string, std::size_t> filed_under;  // photo id -> codes it is filed under
    for (const auto& [password, filed] : studio.filings)
        for (const std::string& id : filed) ++filed_under[id];
    // The orders each press planned for a frame: the first press's, then
    // those of each Upload Again.
    std::map<std::string, std::set<std::uint32_t>> planned_orders;
    for (const json& frame : expected["frames"])
        planned_orders[frame["photo"]].insert(frame["order"].get<std::uint32_t>());
    for (const auto& entry : fsys::directory_iterator(dir))
        if (entry.path().filename().string().starts_with("again-") && entry.path().extension() == ".json") {
            const json again = json::parse(std::ifstream(entry.path()));
            for (const auto& [name, order] : again.items()) planned_orders[name].insert(order.get<std::uint32_t>());
        }
    std::set<std::pair<std::int64_t, std::uint32_t>> places;  // (album, order) of each stored photo
    std::size_t placed_again = 0;                             // photos at a later press's place
    for (const json& frame : expected["frames"]) {
        const std::string name = frame["photo"];
        const auto held = record->frame(name);
        ASSERT_TRUE(held.photo) << name;
        const std::string id = held.photo->photo.text();
        const auto stored = std::ranges::find(studio.photos, id, &zev::provider::testing::FakePhoto::id);
        ASSERT_NE(stored, studio.photos.end()) << name;
        const auto album = std::ranges::find(studio.albums, stored->album, &zev::provider::testing::FakeAlbum::id);
        ASSERT_NE(album, studio.albums.end()) << name;
        EXPECT_EQ(album->name, frame["album"].get<std::string>()) << name;
        // At a place one of its presses planned, and no other photo of the album at it.
        EXPECT_TRUE(planned_orders[name].contains(stored->order))
            << name << " at " << stored->order << ", planned at " << json(planned_orders[name]).dump();
        EXPECT_TRUE(places.insert({stored->album, stored->order}).second) << name << " shares its place";
        if (stored->order != frame["order"].get<std::uint32_t>()) ++placed_again;
        EXPECT_EQ(stored->type, frame["group"].get<bool>() ? "group" : "individual") << name;
        for (const json& code : frame["codes"]) {
            const auto& filed = studio.filings.at(code.get<std::int64_t>());
            EXPECT_EQ(std::ranges::count(filed, id), 1) << name << " under " << code;
        }
        EXPECT_EQ(filed_under[id], frame["codes"].size()) << name;
        // The codes the press planned are those of the day's subjects in the photo.
        const zev::testing::DayPhoto* photo = day.photo(name);
        ASSERT_NE(photo, nullptr) << name;
        if (photo->expected.is == zev::testing::Filing::Is::subjects) {
            std::set<std::string> want, got;
            for (SubjectId subject : photo->expected.subjects) want.insert(day.access_codes.at(subject));
            for (const json& code : frame["codes"]) got.insert(code_of.at(code.get<std::int64_t>()));
            EXPECT_EQ(got, want) << name;
        }
    }
    for (const auto& [id, body] : studio.bodies) EXPECT_EQ(body.find("CODE="), std::string::npos) << id;
    EXPECT_EQ(studio.bodies.size(), studio.photos.size());

    // The record replays to its end; the usage report was staged.
    EXPECT_FALSE(record->in_progress);
    EXPECT_FALSE(record->stop.has_value());
    EXPECT_TRUE(record->ended_at_ms.has_value());
    EXPECT_TRUE(record->failed.empty());
    EXPECT_TRUE(record->to_fix.empty());
    EXPECT_GE(usage::Pending::of(zev::jobs::Where::under(dir / "data").usage).count(), 1u);
    const auto faults = platform.faults_played();
    std::size_t played = 0;
    for (const auto& [fault, times] : faults) played += times;
    EXPECT_GT(played, 0u);
    std::printf("seed %u: killed after %zu stored, %zu faults played, %zu photos placed by a later press\n", seed,
                kill_at, played, placed_again);
}

// The seeds a run plays: two in the suite's own run; the soak run
// (scripts/soak) names more in ZEV_DAY_SEEDS, as "1-15" or "3,7,9".
std::vector<std::uint32_t> seeds_to_play() {
    const char* asked = std::getenv("ZEV_DAY_SEEDS");
    const std::string text = asked ? asked : "1,2";
    std::vector<std::uint32_t> seeds;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const std::size_t dash = item.find('-');
        const auto first = static_cast<std::uint32_t>(std::stoul(item.substr(0, dash)));
        const auto last =
            dash == std::string::npos ? first : static_cast<std::uint32_t>(std::stoul(item.substr(dash + 1)));
        for (std::uint32_t seed = first; seed <= last; ++seed) seeds.push_back(seed);
        at = comma + 1;
    }
    return seeds;
}

INSTANTIATE_TEST_SUITE_P(Seeds, DayUnderFaults, ::testing::ValuesIn(seeds_to_play()));

}  // namespace
}  // namespace zev::app
