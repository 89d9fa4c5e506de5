// A confirmed job run through the queue as start-up wires it, over the
// loopback platform: what the uploads view shows of a running job, how its
// start was timed, and how its failed frames are told apart at its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "desktop/src/ipc/bodies.hpp"
#include "desktop/src/ipc/upload_bodies.hpp"
#include "desktop/src/ipc/uploads_service.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/upload/confirm/queue.hpp"
#include "desktop/src/upload/record/upload_ledger.hpp"
#include "desktop/src/usage/report.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::ipc {
namespace ZEV_TEST_FILE {

namespace life = upload::life;

using testing::local_day;

struct NoPower final : life::Power {
    void hold(std::optional<life::Hold>) override {}
};

constexpr std::int64_t job = 4200;

// A signed-in machine with the upload side registered as start-up does, and
// a job of three photos confirmed and queued: one into the album the job has
// on the platform, two into the upload's one album, which it lacks.
class QueuedJob : public ::testing::Test {
protected:
    static void SetUpTestSuite() { keyring_ = new keychain::testing::PrivateKeyring(); }
    static void TearDownTestSuite() {
        delete keyring_;
        keyring_ = nullptr;
    }

    void SetUp() override {
        platform_.edit([&](testing::FakeStudio& s) {
            s.users.push_back({"ann", "pw"});
            s.accounts = {5};
            s.jobs = {{job, "Elm Primary", "elm-primary", "created", local_day(0), std::nullopt, 3}};
            s.storage[5] = testing::FakeStorage{1u << 30, 1000, (1u << 30) - 1000, false};
            s.albums.push_back(testing::FakeAlbum{31, job, "Class 4B", false});
            s.passwords.push_back(testing::FakePassword{1, job, "C1", 100, "photo", true});
            s.passwords.push_back(testing::FakePassword{2, job, "C2", 101, "photo", true});
        });
        settings_.api_base = platform_.base();
        settings_.token_url = token_url_of(settings_.api_base);
        settings_.client_pair = R"({"client_id":"desk","client_secret":"s"})";
        auto session = SessionService::open(data_.path(), settings_, "zev-test");
        ASSERT_TRUE(session) << session.error();
        session_ = *session;
        for (const char* item : {"device.seed", "directory"}) (void)session_->items().delete_item(item).get();
        jobs_ = JobsService::open(data_.path(), session_, settings_, zev_.base());
        activity_ = std::make_shared<life::Activity>(std::make_unique<NoPower>(), true);
        DirectoryKey key{};
        std::copy(zev_.key().public_key.begin(), zev_.key().public_key.end(), key.begin());
        uploads_ = UploadService::open(jobs_, activity_, settings_, key, runtime_);
        state_->manage(session_);
        state_->manage(jobs_);
        state_->manage(activity_);
        state_->manage(uploads_);
        state_->manage(uploads_->life);
        state_->manage(UploadSheet::open(uploads_));
        session_->follow_uploads(uploads_->following());
    }

    void TearDown() override {
        if (session_) session_->signing_in().sign_out();
    }

    std::string value(std::string command, std::string_view payload) {
        auto parsed = json::parse(payload);
        EXPECT_TRUE(parsed) << payload;
        std::optional<Answer> answer;
        invoke(dispatcher_, Call{std::move(command), parsed ? std::move(*parsed) : json::Value(), "main", nullptr,
                                 [&answer](Answer a) { answer = std::move(a); }});
        EXPECT_TRUE(answer && answer->ok) << (answer ? answer->json : "no answer");
        return answer ? answer->json : "null";
    }
    std::filesystem::path folder() const { return jobs_->where.scans / login_ / std::to_string(job); }
    std::filesystem::path photos() const { return data_.path() / "photos"; }

    // Signs in, keeps the job's plan and record and queues it. `ann.jpg`
    // holds `ann` when given, else a picture of its own.
    void confirm_and_queue(std::optional<::zev::testing::Bytes> ann = std::nullopt) {
        value("sign_in", R"({"username":"ann","password":"pw"})");
        value("refresh_jobs", R"({"query":"","today":")" + local_day(0) + "\"}");
        login_ = uploads_->whose().value_or("");
        ASSERT_FALSE(login_.empty());
        std::filesystem::create_directories(photos());
        upload::Prepared prepared;
        prepared.folder = photos();
        prepared.press = 1;
        prepared.usage = upload::Counted{5, usage::JobUsage{}};
        prepared.upload.job = JobId{job};
        prepared.upload.one_album = "Elm Primary";
        const std::vector<std::pair<std::string, std::vector<PasswordId>>> frames = {
            {"ann.jpg", {PasswordId{1}}}, {"bob.jpg", {PasswordId{2}}}, {"both.jpg", {PasswordId{1}, PasswordId{2}}}};
        int width = 40;
        for (const auto& [name, codes] : frames) {
            ::zev::testing::write_file(photos() / name,
                                       name == "ann.jpg" && ann ? *ann : ::zev::testing::make_jpeg({.width = width}));
            ++width;
            UploadFrame frame;
            frame.photo = name;
            frame.passwords = codes;
            frame.order = static_cast<std::uint32_t>(prepared.upload.frames.size() + 1);
            if (name == "ann.jpg") frame.album = "Class 4B";
            prepared.upload.frames.push_back(frame);
            prepared.paths[name] = photos() / name;
        }
        const auto roster = jobs_->where.rosters / login_ / (std::to_string(job) + ".roster");
        std::filesystem::create_directories(roster.parent_path());
        std::ofstream(roster) << "sealed";
        std::filesystem::create_directories(folder());
        const std::vector<upload::ledger::Event> begun = {upload::ledger::Event{upload::ledger::Event::Begun{3}}};
        ASSERT_TRUE(jobs_->ledgers.of(folder())->append(begun, 10));
        const auto dir = scan::ScanDir::at(folder());
        scan::Catalog catalog;
        catalog.roots = {photos()};
        catalog.first_folder = photos();
        ASSERT_TRUE(catalog.keep(dir));
        ASSERT_TRUE(upload::queue::keep(dir, prepared));
        ASSERT_TRUE(upload::queue::write(jobs_->where, login_, {{JobId{job}, StudioId{5}, 100, 1}}));
    }

    // The uploads view as the page reads it.
    nlohmann::json view() { return nlohmann::json::parse(value("uploads", "{}")); }

    static inline keychain::testing::PrivateKeyring* keyring_ = nullptr;
    testing::FakePlatform platform_;
    directory::testing::FakeZev zev_;
    store::testing::TempDir data_;
    PlatformSettings settings_;
    Runtime runtime_{1};
    std::shared_ptr<SessionService> session_;
    std::shared_ptr<JobsService> jobs_;
    std::shared_ptr<life::Activity> activity_;
    std::shared_ptr<UploadService> uploads_;
    std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
    Dispatcher dispatcher_{built_bodies(), [](std::function<void()> task) { task(); }, state_};
    std::string login_;
};

// The platform holds the first photo post until the test lets it go.
struct FirstPostHeld {
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool released = false;
    void arrive() {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    bool wait_arrived() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [this] { return arrived; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

TEST_F(QueuedJob, ARunningRowShowsTheBytesToSendAndTheStorageReadBeforeTheStart) {
    confirm_and_queue();
    ASSERT_FALSE(HasFailure());
    auto held = std::make_shared<FirstPostHeld>();
    testing::Scripted post;
    post.prefix = "/v4/photos";
    post.method = "POST";
    post.status = 503;
    post.before = [held] { held->arrive(); };
    platform_.script(post);
    struct Release {
        std::shared_ptr<FirstPostHeld> held;
        ~Release() { held->release(); }
    } release{held};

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
        for (const upload::AlbumStanding& album : *reading->progress->standings) names.push_back(album.name);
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

}  // namespace ZEV_TEST_FILE
}  // namespace zev::ipc
