// A small picture day uploaded to its end over the loopback platform, as
// start-up wires the application: the quiet survey the finish bar asks for
// once the run has ended (and again after the application is assembled anew
// over the same data, as after a restart) finds nothing left to change, so
// the page offers no upload again.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/support/tests/support/spin.hpp"
#include "desktop/src/app/tests/support/day_app.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/program_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::app {
namespace ZEV_TEST_FILE {

using nlohmann::json;
using DayApp = testing::DayApp;

class UploadEnded : public keychain::testing::ProgramKeyring<> {};

// What the finish bar's quiet survey says: the opened scheme's changes, or
// the reply itself where it did not survey.
json quiet_survey(DayApp& app, std::int64_t job) {
    const json reply =
        app.call("survey_upload", {{"job", job}, {"asked", false}, {"fresh", false}, {"progress", "__CHANNEL__:7"}});
    if (reply["outcome"] != "surveyed") return reply;
    const json& detail = reply["detail"];
    const json& opened = detail["schemes"].at(detail["opensOn"].get<std::size_t>());
    return {{"changes", opened["changes"]},   {"uploadedUnder", detail["uploadedUnder"]},
            {"photos", detail["photos"]},     {"toUpload", opened["toUpload"]},
            {"toUpdate", opened["toUpdate"]}, {"toDelete", opened["toDelete"]},
            {"already", opened["already"]}};
}

TEST_F(UploadEnded, NothingIsLeftToChangeAfterTheRunEndsNorAfterARestart) {
    fs::testing::TempDir tmp;
    zev::testing::PictureDay day = zev::testing::plan_day({.seed = 5, .subjects = 24, .photos = 100});
    zev::provider::testing::FakePlatform platform;
    testing::offer_day(platform, day);
    const std::int64_t job = day.job.value;
    {
        DayApp app(tmp.path() / "data", platform.base());
        const std::string print = testing::ready_day(app, day, tmp.path() / "data", tmp.path() / "photos");
        testing::press(app, day, print);
        // The run's end, looked for a few times a second so the look does not
        // crowd the run itself.
        ASSERT_TRUE(zev::poll_until([&] { return testing::queue_idle(app, day.login); }, std::chrono::seconds(180)));
        const json after = quiet_survey(app, job);
        EXPECT_EQ(after.value("changes", json()), 0) << after.dump();
        EXPECT_EQ(after.value("uploadedUnder", json()), 0) << after.dump();
    }
    DayApp again(tmp.path() / "data", platform.base());
    const json restored = again.call("restore_session", json::object());
    ASSERT_NE(restored.dump().find("signed-in"), std::string::npos) << restored.dump();
    again.call("restore_jobs", {{"query", ""}, {"today", "2026-05-10"}});
    const json restarted = quiet_survey(again, job);
    EXPECT_EQ(restarted.value("changes", json()), 0) << restarted.dump();
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::app
