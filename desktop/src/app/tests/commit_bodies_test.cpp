// The commit page's commands through the dispatcher, over a temporary data
// directory, a private keyring and the loopback platform: with nobody signed
// in each answers its refusal; signed in, a generated picture day reads, is
// committed with its steps over the progress channel, and is put back byte
// for byte.
#include "desktop/src/app/commit_bodies.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/json/strict.hpp"
#include "desktop/src/commit/rules.hpp"
#include "desktop/src/app/bodies.hpp"
#include "desktop/src/app/tests/support/back.hpp"
#include "desktop/src/app/tests/support/day_app.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/folders.hpp"
#include "desktop/tests/support/day_codes.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "desktop/tests/support/volume_image.hpp"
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

std::vector<std::uint8_t> read_all(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CommitBodies, RefuseWithNobodySignedInThenCommitAndPutBackAGeneratedDay) {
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
    const Answer unmanaged = back.call("commit_plan", R"({"job":1})");
    EXPECT_FALSE(unmanaged.ok);
    EXPECT_NE(unmanaged.json.find("state not managed for field `commit`"), std::string::npos) << unmanaged.json;

    auto jobs = JobsService::open(data, *session, settings, "http://127.0.0.1:9");
    back.state->manage(*session);
    back.state->manage(jobs);
    back.state->manage(CommitService::open(jobs));

    // The day, sealed under this machine's roster key, its journals filed under its device key.
    zev::testing::PictureDay day = zev::testing::plan_day({.seed = 7, .subjects = 24, .photos = 100});
    app::testing::take_machine_keys(day, **session);
    const std::string on_job = R"({"job":)" + std::to_string(day.job.value) + "}";
    const std::string with_channel = R"({"job":)" + std::to_string(day.job.value) + R"(,"progress":"__CHANNEL__:3"})";

    // Nobody signed in.
    EXPECT_EQ(back.text("commit_plan", on_job),
              R"({"committed":0,"reading":{"status":"refused","detail":{"refusal":"no-login"}}})");
    EXPECT_EQ(back.text("commit_job", with_channel), R"({"outcome":"refused","detail":{"refusal":"no-login"}})");
    EXPECT_EQ(back.text("restore_job", with_channel), R"({"outcome":"refused","detail":{"refusal":"no-login"}})");
    EXPECT_FALSE(back.call("commit_plan", R"({"job":"x"})").ok);
    back.page->taken();

    // Signed in with the job listed and its codes on the platform.
    // The day is filed under the folder name the session gives the login.
    app::testing::sign_in_for_day(back, platform, *jobs, day);
    zev::testing::write_day(day, data, folder);

    // The folder bound and scanned through the application's own registry;
    // the day's raw photos hidden so the commit can write.
    const clock::Phones phones = app::testing::scan_for_commit(*jobs, day, data, folder);
    ASSERT_FALSE(phones.passes.empty());
    std::map<fsys::path, std::vector<std::uint8_t>> originals;
    for (const auto& entry : fsys::directory_iterator(folder)) originals[entry.path()] = read_all(entry.path());

    const auto plan = nlohmann::json::parse(back.text("commit_plan", on_job));
    EXPECT_EQ(plan["committed"], 0) << plan.dump();
    EXPECT_EQ(plan["reading"]["status"], "read") << plan.dump();

    // The commit: "preparing", then written 1..n of n, then the channel's end.
    const auto outcome = nlohmann::json::parse(back.text("commit_job", with_channel));
    ASSERT_EQ(outcome["outcome"], "written") << outcome.dump();
    const int written = outcome["detail"]["written"];
    EXPECT_GT(written, 5);
    const auto steps = back.page->taken();
    ASSERT_EQ(steps.size(), static_cast<std::size_t>(written) + 2u);
    EXPECT_EQ(nlohmann::json::parse(steps.front())["message"], nlohmann::json::parse(R"({"step":"preparing"})"));
    for (int i = 1; i <= written; ++i) {
        const auto message = nlohmann::json::parse(steps[static_cast<std::size_t>(i)])["message"];
        EXPECT_EQ(message["step"], "written");
        EXPECT_EQ(message["detail"]["done"], i);
        EXPECT_EQ(message["detail"]["of"], written);
    }
    EXPECT_EQ(nlohmann::json::parse(steps.back())["end"], true);
    std::size_t changed = 0;
    for (const auto& [path, bytes] : originals) changed += read_all(path) != bytes;
    EXPECT_EQ(changed, static_cast<std::size_t>(written));
    const auto after = nlohmann::json::parse(back.text("commit_plan", on_job));
    EXPECT_EQ(after["committed"], written) << after.dump();
    EXPECT_EQ(after["reading"]["detail"]["toWrite"], 0) << after.dump();

    // Put back: every file holds its bytes again.
    const auto restored = nlohmann::json::parse(back.text("restore_job", with_channel));
    ASSERT_EQ(restored["outcome"], "restored") << restored.dump();
    EXPECT_EQ(restored["detail"]["restored"], written);
    EXPECT_TRUE(restored["detail"]["refused"].empty());
    EXPECT_EQ(nlohmann::json::parse(back.page->taken().back())["end"], true);
    for (const auto& [path, bytes] : originals) EXPECT_EQ(read_all(path), bytes) << path;

    // Written again; one coded photo renamed, another copied, the folder
    // scanned again: Put Back gives both what they held before any code was
    // written, and refuses nothing.
    ASSERT_EQ(nlohmann::json::parse(back.text("commit_job", with_channel))["outcome"], "written");
    back.page->taken();
    std::vector<fsys::path> coded;
    for (const auto& [path, bytes] : originals)
        if (read_all(path) != bytes) coded.push_back(path);
    ASSERT_GE(coded.size(), 2u);
    const fsys::path renamed = folder / ("renamed" + coded[0].extension().native());
    const fsys::path copied = folder / ("copied" + coded[1].extension().native());
    fsys::rename(coded[0], renamed);
    fsys::copy_file(coded[1], copied);
    originals[renamed] = originals[coded[0]];
    originals.erase(coded[0]);
    originals[copied] = originals[coded[1]];
    ASSERT_TRUE(zev::testing::wait_until_settled(folder));
    (void)app::testing::scan_for_commit(*jobs, day, data, folder);
    const auto put_back = nlohmann::json::parse(back.text("restore_job", with_channel));
    ASSERT_EQ(put_back["outcome"], "restored") << put_back.dump();
    EXPECT_TRUE(put_back["detail"]["refused"].empty()) << put_back.dump();
    back.page->taken();
    for (const auto& [path, bytes] : originals) EXPECT_EQ(read_all(path), bytes) << path;
}

}  // namespace
}  // namespace zev::app
