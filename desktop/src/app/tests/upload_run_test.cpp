// A confirmed job run through the queue as start-up wires it, over the
// loopback platform: what the uploads view shows of a running job, how its
// start was timed, and how its failed frames are told apart at its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include <sys/syscall.h>

#include "desktop/src/app/bodies.hpp"
#include "desktop/src/app/tests/support/held_post.hpp"
#include "desktop/src/app/tests/support/upload_side.hpp"
#include "desktop/src/app/upload_bodies.hpp"
#include "desktop/src/app/uploads_service.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/upload/confirm/queue.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"
#include "desktop/src/usage/report.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::app {
namespace ZEV_TEST_FILE {

constexpr std::int64_t job = 4200;

// A signed-in machine with the upload side registered as start-up does, and
// a job of three photos confirmed and queued: one into the album the job has
// on the platform, two into the upload's one album, which it lacks.
class QueuedJob : public testing::UploadSide {
protected:
    QueuedJob() : testing::UploadSide({job, "Elm Primary", "elm-primary"}) {}

    void SetUp() override {
        testing::UploadSide::SetUp();
        platform_.edit([](zev::provider::testing::FakeStudio& s) {
            s.storage[5] = zev::provider::testing::FakeStorage{1u << 30, 1000, (1u << 30) - 1000, false};
        });
    }

    // Confirms and queues the job; `ann.jpg` holds `ann` when given.
    void confirm_and_queue(std::optional<::zev::testing::Bytes> ann = std::nullopt) {
        login_ = testing::UploadSide::confirm_and_queue({.more = 0, .with_studio = true, .ann = std::move(ann)});
        ASSERT_FALSE(login_.empty());
    }
    std::filesystem::path folder() const { return testing::UploadSide::folder(login_); }
    // What a second press of Upload leaves: a new run begun on record, the
    // confirmed upload as it stands now and the queue entry under press 2.
    void press_again() {
        const std::vector<upload::ledger::Event> begun = {
            upload::ledger::Event{upload::ledger::Event::Begun{prepared.upload.frames.size()}}};
        ASSERT_TRUE(jobs_->ledgers.of(folder())->append(begun, 10));
        prepared.press = 2;
        ASSERT_TRUE(upload::confirm::queue::keep(scan_dir::ScanDir::at(folder()), prepared));
        ASSERT_TRUE(upload::confirm::queue::write(jobs_->where, login_, {{JobId{job}, StudioId{5}, 100, 2}}));
    }
    // Runs the queue through Try Again until it is idle and the job's record
    // has ended `runs` times.
    bool run_queue(int runs) {
        EXPECT_EQ(value("retry_uploads", "{}"), "null");
        return eventually([&] {
            return std::holds_alternative<upload::engine::Queue::Idle>(uploads_->engine->reading.copy().queue.value) &&
                   !uploads_->life->runs->running() &&
                   std::ranges::count(rows(login_), std::string("ended"),
                                      &std::pair<std::string, std::string>::first) == runs;
        });
    }

    // The platform's requests and the job's record, told when a test failed.
    void tell_on_failure() {
        if (!HasFailure()) return;
        const auto requests = platform_.requests();
        for (const zev::provider::testing::Received& r : requests)
            std::fprintf(stderr, "  > %6lld ms %s %s\n",
                         static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::milliseconds>(r.at - requests.front().at).count()),
                         r.method.c_str(), r.target.c_str());
        for (const auto& [kind, line] : rows(login_)) std::fprintf(stderr, "  | %s\n", line.c_str());
    }

    std::string login_;
};

TEST_F(QueuedJob, ARunningRowShowsTheBytesToSendAndTheStorageReadBeforeTheStart) {
    confirm_and_queue();
    ASSERT_FALSE(HasFailure());
    const auto held = testing::hold_next_post(platform_);
    testing::HeldPost::Release release{held};

    uploads_->launch();
    ASSERT_TRUE(held->wait_arrived());
    const nlohmann::json shown = view();
    ASSERT_EQ(shown["rows"].size(), 1u) << shown.dump();
    const nlohmann::json& row = shown["rows"][0]["standing"];
    ASSERT_EQ(row["standing"], "uploading") << row.dump();
    std::uint64_t bytes = 0;
    for (const char* name : {"ann.jpg", "bob.jpg", "both.jpg"}) bytes += std::filesystem::file_size(photos() / name);
    EXPECT_EQ(row["toSend"], bytes);
    EXPECT_EQ(row["storage"], nlohmann::json({{"used", 1000}, {"allowed", 1u << 30}, {"unlimited", false}}));
    // The engine's progress names the albums the job sends into.
    {
        const auto reading = uploads_->engine->reading.lock();
        ASSERT_TRUE(reading->progress);
        ASSERT_TRUE(reading->progress->standings);
        std::vector<std::string> names;
        for (const upload::confirm::AlbumStanding& album : *reading->progress->standings) names.push_back(album.name);
        std::ranges::sort(names);
        EXPECT_EQ(names, (std::vector<std::string>{"Class 4B", "Elm Primary"}));
    }
    EXPECT_EQ(value("stop_upload", R"({"job":4200,"press":1})"), R"({"outcome":"stopped"})");
    held->release();
    runtime_.join();
}

TEST_F(QueuedJob, TheFirstPhotoSentTimesTheJobsStartFromItsQueuingWhenNoPressIsHeld) {
    confirm_and_queue();
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(view()["started"].is_null());

    uploads_->launch();
    runtime_.join();

    ASSERT_EQ(platform_.studio().photos.size(), 3u);
    const nlohmann::json started = view()["started"];
    ASSERT_TRUE(started.is_object()) << started.dump();
    EXPECT_EQ(started["job"], job);
    // Queued from its file alone, the job carries no press instant.
    EXPECT_TRUE(started["pressMs"].is_null());
    EXPECT_EQ(started["beforeMs"].get<std::uint64_t>() + started["makingMs"].get<std::uint64_t>() +
                  started["listingMs"].get<std::uint64_t>(),
              started["totalMs"].get<std::uint64_t>());
}

TEST_F(QueuedJob, ARefusedFrameWhoseFileIsUnchangedEndsAsUnchanged) {
    // Metadata that will not parse but spells the code prefix: the file is
    // refused as still holding a code.
    const ::zev::testing::Bytes broken_exif =
        ::zev::testing::bytes_of(std::string_view("Exif\0\0II*\0\xFF\xFF\0\0 CODE=ab12 ", 25));
    confirm_and_queue(::zev::testing::make_jpeg({.first = {::zev::testing::jpeg_segment(0xE1, broken_exif)}}));
    ASSERT_FALSE(HasFailure());

    uploads_->launch();
    runtime_.join();

    auto record = jobs_->ledgers.of(folder())->read();
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->frame("ann.jpg").refused);
    const auto reading = uploads_->engine->reading.lock();
    ASSERT_FALSE(reading->ended.empty());
    const auto* failures =
        std::get_if<upload::engine::Outcome::WithFailures>(&reading->ended.back().second.outcome.value);
    ASSERT_NE(failures, nullptr);
    ASSERT_EQ(failures->unchanged.size(), 1u);
    EXPECT_EQ(failures->unchanged[0].first, "ann.jpg");
    EXPECT_TRUE(failures->changed.empty());
}

using testing::Held;

// A second press of the delivered job adds ten photos under the second
// code; the platform holds their posts, so the round's own tasks fill the
// ten photos in flight while the first code's two photos, already there,
// settle and bring its check due. The check waits for a post to end: no
// read of the code's filings with the check's limit reaches the platform
// before the posts are let go.
TEST_F(QueuedJob, ACodesCheckWaitsWhileTheRoundsOwnPostsFillThePhotosInFlight) {
    confirm_and_queue();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(run_queue(1));
    ASSERT_EQ(platform_.studio().photos.size(), 3u);

    for (int i = 0; i < 10; ++i) {
        const std::string name = "late" + std::to_string(i) + ".jpg";
        ::zev::testing::write_file(photos() / name, ::zev::testing::make_jpeg({.width = 60 + i}));
        provider::UploadFrame frame;
        frame.photo = name;
        frame.passwords = {provider::PasswordId{2}};
        frame.order = static_cast<std::uint32_t>(prepared.upload.frames.size() + 1);
        prepared.upload.frames.push_back(frame);
        prepared.paths[name] = photos() / name;
    }
    press_again();
    ASSERT_FALSE(HasFailure());

    auto held = std::make_shared<Held>();
    Held::Release release{held};
    platform_.inject_faults(zev::provider::testing::FaultPlan{.stored = [held](std::size_t) { held->arrive(); }});
    platform_.forget_requests();
    EXPECT_EQ(value("retry_uploads", "{}"), "null");
    ASSERT_TRUE(held->wait_for(10));
    const auto released_at = std::chrono::steady_clock::now();
    held->release();
    ASSERT_TRUE(run_queue(2));
    runtime_.join();

    EXPECT_EQ(platform_.studio().photos.size(), 13u);
    // The code's check reads one more photo than its frames hold, the
    // read-back a page of 50 and one.
    const std::string checked = "/v4/passwords/1/photos?limit=3";
    std::size_t checks = 0;
    for (const zev::provider::testing::Received& r : platform_.requests()) {
        if (r.method != "GET" || r.target != checked) continue;
        ++checks;
        EXPECT_GE(r.at, released_at) << "the code was checked while the round's posts filled the photos in flight";
    }
    EXPECT_GE(checks, 1u);
    tell_on_failure();
}

// The first read-back reads every code of the job, ten at once at the pace
// the run starts with. Nine of those reads are held at the platform; the
// tenth is asked to wait, which halves the pace to five, and is read again.
// With nine reads still running the read-back starts no further one: the
// codes after the first ten are asked for only once the held reads are let go.
TEST_F(QueuedJob, AReadBackReadsThePaceAfreshBeforeStartingEachRead) {
    constexpr int codes = 13;
    platform_.edit([](zev::provider::testing::FakeStudio& s) {
        for (int id = 3; id <= codes; ++id)
            s.passwords.push_back(
                zev::provider::testing::FakePassword{id, job, "C" + std::to_string(id), 99 + id, "photo", true});
    });
    confirm_and_queue();
    ASSERT_FALSE(HasFailure());

    const auto read_of = [](int code) { return "/v4/passwords/" + std::to_string(code) + "/photos?limit=51"; };
    auto reads = std::make_shared<Held>();
    zev::provider::testing::Scripted asked;
    asked.prefix = read_of(3);
    asked.method = "GET";
    asked.status = 429;
    asked.headers = {{"Retry-After", "0"}};
    asked.body = R"({"message":"slow down"})";
    asked.before = [reads] { (void)reads->wait_for(9); };
    platform_.script(asked);
    for (int code : {1, 2, 4, 5, 6, 7, 8, 9, 10}) {
        zev::provider::testing::Scripted held;
        held.prefix = read_of(code);
        held.method = "GET";
        held.pass = true;
        held.before = [reads] { reads->arrive(); };
        platform_.script(held);
    }
    Held::Release release{reads};

    auto run = std::async(std::launch::async, [this] {
        uploads_->launch();
        runtime_.join();
    });
    if (!reads->wait_for(9)) {
        ADD_FAILURE() << "the read-back did not start ten reads at once";
        reads->release();
        (void)run.wait_for(std::chrono::seconds(120));
        return tell_on_failure();
    }
    const auto asked_for = [&](int code) {
        return std::ranges::count(platform_.requests(), read_of(code), &zev::provider::testing::Received::target);
    };
    // The code asked to wait is read again.
    ASSERT_TRUE(eventually([&] { return asked_for(3) == 2; }));
    const auto released_at = std::chrono::steady_clock::now();
    reads->release();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    run.get();

    EXPECT_EQ(platform_.studio().photos.size(), 3u);
    for (const zev::provider::testing::Received& r : platform_.requests()) {
        for (int code = 11; code <= codes; ++code) {
            if (r.target == read_of(code)) {
                EXPECT_GE(r.at, released_at) << "code " << code << " was read while nine reads ran at a pace of five";
            }
        }
    }
    for (int code = 11; code <= codes; ++code) EXPECT_GE(asked_for(code), 1) << code;
    tell_on_failure();
}

// Whether a thread of this process sleeps waiting for a mutex another
// holds: a futex wait on a locked, contended word (a condition variable's
// wait is a bitset wait, a join waits on the thread's id).
bool a_thread_waits_for_a_mutex() {
    constexpr long futex_wait_private = 128;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "syscall");
        long number = -1;
        std::string op, value;
        if (!(in >> number >> std::hex) || number != SYS_futex) continue;
        std::string address;
        if (!(in >> address >> op >> value)) continue;
        if (std::stol(op, nullptr, 16) == futex_wait_private && std::stol(value, nullptr, 16) == 2) return true;
    }
    return false;
}

// A second press moves two photos into albums of their own, "Class 6" and
// "Class 8", which the job does not have: where the photos sit is where
// they stay, so neither album is made at the start. The platform then loses
// both photos as the round reads the albums, and each frame's delivery must
// make its album. The first to list the job's albums is held at the
// platform until the other waits for the list; the list it brings serves
// both, and each album is made once.
TEST_F(QueuedJob, DeliveriesThatMakeTheirAlbumsShareTheListingTheyWaitedFor) {
    confirm_and_queue();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(run_queue(1));
    const zev::provider::testing::FakeStudio first = platform_.studio();
    ASSERT_EQ(first.photos.size(), 3u);
    const auto photo_of = [&](const std::string& frame) {
        const auto read = jobs_->ledgers.of(folder())->read();
        return read ? read->frame(frame).photo->photo.text() : std::string();
    };
    const std::string ann = photo_of("ann.jpg"), bob = photo_of("bob.jpg");
    ASSERT_FALSE(ann.empty() || bob.empty());

    prepared.upload.frames[0].album = "Class 6";
    prepared.upload.frames[1].album = "Class 8";
    press_again();
    ASSERT_FALSE(HasFailure());

    // The job's start reads each album twice; the round's read is the third,
    // and the photo is gone from it.
    struct Played {
        std::mutex mutex;
        std::map<std::int64_t, int> reads;
        int lost = 0;
        int listings = 0;
        bool held = false;
        bool waiter_seen = false;
    };
    auto played = std::make_shared<Played>();
    for (const auto& [album, photo] : {std::pair<std::int64_t, std::string>{31, ann}, {32, bob}}) {
        zev::provider::testing::Scripted read;
        read.prefix = "/v4/jobs/4200/galleries/" + std::to_string(album) + "/photos?limit=100&page=1";
        read.method = "GET";
        read.pass = true;
        read.times = 100;
        read.before = [this, played, album, photo] {
            {
                std::lock_guard lock(played->mutex);
                if (++played->reads[album] != 3) return;
                ++played->lost;
            }
            platform_.edit([&](zev::provider::testing::FakeStudio& s) {
                std::erase_if(s.photos, [&](const zev::provider::testing::FakePhoto& p) { return p.id == photo; });
                for (auto& [code, filed] : s.filings) std::erase(filed, photo);
            });
        };
        platform_.script(read);
    }
    const std::string albums_list = "/v4/jobs/4200/galleries?fields=id%7Cname%7Cjob_wide&sort=id&page=1";
    zev::provider::testing::Scripted listing;
    listing.prefix = albums_list;
    listing.method = "GET";
    listing.pass = true;
    listing.times = 100;
    listing.before = [played] {
        {
            std::lock_guard lock(played->mutex);
            // The first listing after the loss finds where the lost photos
            // went; the second is a delivery's.
            if (played->lost < 2 || ++played->listings != 2) return;
            played->held = true;
        }
        const bool seen = eventually(a_thread_waits_for_a_mutex);
        std::lock_guard lock(played->mutex);
        played->waiter_seen = seen;
    };
    platform_.script(listing);
    platform_.forget_requests();
    ASSERT_TRUE(run_queue(2));
    runtime_.join();

    {
        std::lock_guard lock(played->mutex);
        EXPECT_EQ(played->lost, 2);
        EXPECT_TRUE(played->held);
        EXPECT_TRUE(played->waiter_seen) << "the second delivery never waited for the album list";
    }
    std::size_t lists = 0;
    for (const zev::provider::testing::Received& r : platform_.requests())
        lists += r.method == "GET" && r.target.starts_with(albums_list);
    const zev::provider::testing::FakeStudio now = platform_.studio();
    std::map<std::string, int> albums;
    for (const zev::provider::testing::FakeAlbum& a : now.albums) ++albums[a.name];
    EXPECT_EQ(albums["Class 6"], 1);
    EXPECT_EQ(albums["Class 8"], 1);
    // The job's start lists the albums, the search for the lost photos
    // again, and the deliveries once more.
    EXPECT_EQ(lists, 3u);
    EXPECT_EQ(now.photos.size(), 3u);
    tell_on_failure();
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::app
