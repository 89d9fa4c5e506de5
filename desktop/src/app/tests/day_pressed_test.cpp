// A generated picture day pressed as the photographer does it, through the
// application as start-up assembles it, over the loopback platform: the job
// the press queued starts from what the press's survey read of the platform.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/src/app/tests/support/day_app.hpp"
#include "desktop/src/app/upload_bodies.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "desktop/src/app/tests/support/held_post.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/program_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::app {
namespace ZEV_TEST_FILE {

using nlohmann::json;

class PressedDay : public keychain::testing::ProgramKeyring<> {};

// The press's survey read the job's status, the studio's storage, the job's
// albums and each album's photos a moment ago: the job's run reads none of
// them again before its first photo goes.
TEST_F(PressedDay, TheJobStartsFromWhatThePressesSurveyRead) {
    fs::testing::TempDir tmp;
    zev::testing::PictureDay day = zev::testing::plan_day({.seed = 3, .subjects = 24, .photos = 100});
    zev::provider::testing::FakePlatform platform;
    testing::offer_day(platform, day, [&](zev::provider::testing::FakeStudio& studio) {
        // An album of the job no photo goes into: listed all the same.
        studio.albums.push_back(zev::provider::testing::FakeAlbum{77, day.job.value, "Staff", false});
    });

    testing::DayApp app(tmp.path() / "data", platform.base());
    const std::string print = testing::ready_day(app, day, tmp.path() / "data", tmp.path() / "photos");

    const auto first = testing::hold_next_post(platform);
    testing::HeldPost::Release release{first};

    // The press surveys the job once more before it queues it; the queue
    // run it then starts is the job's: what the platform received by then is
    // the press's.
    const std::shared_ptr<UploadSheet> sheet = app.state->find<UploadSheet>();
    ASSERT_TRUE(sheet);
    std::atomic<std::size_t> pressed_reads{0};
    sheet->run_uploads = [run = sheet->run_uploads, &platform, &pressed_reads] {
        pressed_reads = platform.request_count();
        run();
    };
    const json pressed = app.call("upload_job", {{"job", day.job.value}, {"fields", json::array()}, {"seen", print}});
    ASSERT_EQ(pressed["outcome"], "queued") << pressed.dump();
    ASSERT_TRUE(first->wait_arrived());
    std::vector<std::string> read_again;
    const std::string job = "/v4/jobs/" + std::to_string(day.job.value);
    const std::vector<zev::provider::testing::Received> received = platform.requests();
    ASSERT_GT(pressed_reads.load(), 0u);
    for (std::size_t i = pressed_reads; i < received.size(); ++i) {
        const zev::provider::testing::Received& r = received[i];
        if (r.method != "GET") continue;
        const bool status = r.target.starts_with(job + "?fields=id%7Cstatus");
        const bool albums = r.target.starts_with(job + "/galleries");
        const bool storage = r.target.find("/quota") != std::string::npos;
        if (status || albums || storage) read_again.push_back(r.target);
    }
    EXPECT_TRUE(read_again.empty()) << json(read_again).dump(1);
    // The first photo on its way timed the job's start, from the press.
    const json started = app.call("uploads", json::object())["started"];
    ASSERT_TRUE(started.is_object()) << started.dump();
    EXPECT_EQ(started["job"], day.job.value);
    EXPECT_TRUE(started["pressMs"].is_number_unsigned()) << started.dump();

    const json stopped = app.call("stop_upload", {{"job", day.job.value}, {"press", pressed["detail"]["press"]}});
    EXPECT_EQ(stopped["outcome"], "stopped") << stopped.dump();
    first->release();
    app.runtime.join();
}

// A photo whose contents change after the sheet was drawn, its size and
// everything the survey reads of it otherwise the same: the sheet drawn
// before no longer stands, and the press refuses it as changed.
TEST_F(PressedDay, ASheetDrawnBeforeAPhotosContentsChangedIsRefused) {
    fs::testing::TempDir tmp;
    zev::testing::PictureDay day = zev::testing::plan_day({.seed = 3, .subjects = 24, .photos = 100});
    zev::provider::testing::FakePlatform platform;
    testing::offer_day(platform, day);
    testing::DayApp app(tmp.path() / "data", platform.base());
    const std::string print = testing::ready_day(app, day, tmp.path() / "data", tmp.path() / "photos");

    const auto sent = std::ranges::find_if(day.photos, [](const zev::testing::DayPhoto& p) {
        return p.kind == zev::testing::DayPhoto::Kind::jpeg && p.expected.is == zev::testing::Filing::Is::subjects;
    });
    ASSERT_NE(sent, day.photos.end());
    const std::filesystem::path file = tmp.path() / "photos" / sent->file;
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // One bit of the picture data before the end marker, so that no marker
    // appears or goes.
    std::size_t at = bytes.size() - 3;
    while (at > 2 && (bytes[at] == '\xff' || bytes[at - 1] == '\xff' || (bytes[at] ^ 1) == '\xff')) --at;
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
    const auto written = std::filesystem::last_write_time(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::last_write_time(file, written + std::chrono::seconds(2));

    const json survey = {{"job", day.job.value}, {"asked", true}, {"fresh", true}, {"progress", "__CHANNEL__:4"}};
    const json again = app.call("survey_upload", survey);
    ASSERT_EQ(again["outcome"], "surveyed") << again.dump();
    EXPECT_NE(again["detail"]["schemes"][0]["print"], print);
    const json pressed = app.call("upload_job", {{"job", day.job.value}, {"fields", json::array()}, {"seen", print}});
    EXPECT_EQ(pressed["outcome"], "refused") << pressed.dump();
    EXPECT_EQ(pressed["detail"]["why"], "changed") << pressed.dump();
    EXPECT_EQ(platform.studio().photos.size(), 0u);
    app.runtime.join();
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::app
