// A photo this application wrote codes into is still its scan row's photo:
// after a commit through the dispatcher, the scheme's host makes a coded
// photo's large preview and thumbnail on demand, and trying it as a
// clock-screen photo reads it rather than answering that it cannot be read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/src/commit/rules.hpp"
#include "desktop/src/app/bodies.hpp"
#include "desktop/src/app/commit_bodies.hpp"
#include "desktop/src/app/job_work_bodies.hpp"
#include "desktop/src/app/tests/support/back.hpp"
#include "desktop/src/app/tests/support/day_app.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/folders.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/thumbs_scheme.hpp"
#include "desktop/tests/support/day_codes.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "directory/device/device.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/keys.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "store/peers/phones.hpp"

namespace zev::app {

using ipc::Answer;

namespace ZEV_TEST_FILE {

using testing::Back;

namespace fsys = std::filesystem;

TEST(CodedPhotos, AreDrawnAndTriedAfterTheirCodesAreWritten) {
    keychain::testing::PrivateKeyring keyring;
    fs::testing::TempDir tmp;
    const fsys::path data = tmp.path() / "data";
    const fsys::path folder = tmp.path() / "photos";
    fsys::create_directories(data);
    zev::provider::testing::FakePlatform platform;
    const PlatformSettings settings = app::testing::loopback_settings(platform.base());
    auto session = SessionService::open(data, settings, ::zev::app::desktop_user_agent("1.0"));
    ASSERT_TRUE(session) << session.error();

    Back back;
    auto jobs = JobsService::open(data, *session, settings, "http://127.0.0.1:9");
    back.state->manage(*session);
    back.state->manage(jobs);
    back.state->manage(CommitService::open(jobs));
    back.state->manage(JobWorkService::open(jobs, std::nullopt));

    // A small day sealed under this machine's roster key, its journals filed
    // under its device key, its codes on the platform.
    zev::testing::PictureDay day = zev::testing::plan_day({.seed = 11, .subjects = 24, .photos = 96});
    app::testing::take_machine_keys(day, **session);
    app::testing::sign_in_for_day(back, platform, *jobs, day);
    zev::testing::write_day(day, data, folder);

    // Bound and scanned; the day's raw photos hidden so the commit can write.
    (void)app::testing::scan_for_commit(*jobs, day, data, folder);
    const scan_dir::ScanDir dir = *scan_dir::ScanDir::of(jobs->scans->where().scans, day.login, day.job);

    const std::string with_channel = R"({"job":)" + std::to_string(day.job.value) + R"(,"progress":"__CHANNEL__:3"})";
    const auto outcome = nlohmann::json::parse(back.text("commit_job", with_channel));
    ASSERT_EQ(outcome["outcome"], "written") << outcome.dump();

    // One written photo and its scan row, which still describes the file as
    // it was before its codes went in.
    const auto written = ledger::Ledger::of(dir).latest_rows();
    ASSERT_TRUE(written && !written->empty());
    const fsys::path coded = written->begin()->first;
    const auto index = scan::disk::read_physical_index(dir);
    ASSERT_TRUE(index);
    const auto row = index->find(fsys::relative(coded, folder).string());
    ASSERT_NE(row, index->end()) << coded;
    ASSERT_NE(row->second.size, fsys::file_size(coded));

    // Its images are made on demand from the coded file.
    fsys::remove_all(dir.file("thumbs"));
    const auto host = thumb_host(jobs);
    const std::string address =
        "zev-thumb://localhost/" + std::to_string(day.job.value) + "/" + scan::last_scan::thumb_key_of(row->second);
    for (const char* suffix : {".large.jpg", ".jpg"}) {
        const auto served = scan::thumbs::answer("main", address + suffix, *host);
        EXPECT_EQ(served.status, 200) << suffix;
        EXPECT_FALSE(served.body.empty()) << suffix;
    }

    // Tried as a clock-screen photo, it is read: an ordinary photo shows no code.
    const auto tried = nlohmann::json::parse(back.text(
        "try_photo_as_calibration",
        R"({"job":)" + std::to_string(day.job.value) + R"(,"photo":)" + nlohmann::json(row->first).dump() + "}"));
    EXPECT_NE(tried.dump(), R"({"detail":{"refusal":"could-not-be-read"},"outcome":"refused"})");
    EXPECT_EQ(tried["outcome"], "still-undecoded") << tried.dump();
}

}  // namespace
}  // namespace zev::app
