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

#include "desktop/src/app/bodies.hpp"
#include "desktop/src/app/tests/support/held_post.hpp"
#include "desktop/src/app/tests/support/upload_side.hpp"
#include "desktop/src/app/upload_bodies.hpp"
#include "desktop/src/app/uploads_service.hpp"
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

constexpr std::int64_t job = 4200;

// A signed-in machine with the upload side registered as start-up does, and
// a job of three photos confirmed and queued: one into the album the job has
// on the platform, two into the upload's one album, which it lacks.
class QueuedJob : public testing::UploadSide {
protected:
    QueuedJob() : testing::UploadSide({job, "Elm Primary", "elm-primary"}) {}

    void SetUp() override {
        testing::UploadSide::SetUp();
        platform_.edit([](testing::FakeStudio& s) {
            s.storage[5] = testing::FakeStorage{1u << 30, 1000, (1u << 30) - 1000, false};
        });
    }

    // Confirms and queues the job; `ann.jpg` holds `ann` when given.
    void confirm_and_queue(std::optional<::zev::testing::Bytes> ann = std::nullopt) {
        login_ = testing::UploadSide::confirm_and_queue({.more = 0, .with_studio = true, .ann = std::move(ann)});
        ASSERT_FALSE(login_.empty());
    }
    std::filesystem::path folder() const { return testing::UploadSide::folder(login_); }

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
