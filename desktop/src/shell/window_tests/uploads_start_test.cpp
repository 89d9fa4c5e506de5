// The real shell started over a data directory with a keychain: start-up
// registers the upload side, so the page reaches the lifecycle's and the
// uploads view's commands (none answers that its state is missing), the
// keep-awake choice reads as the marker file says, and quitting stops the
// upload side's long-lived work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "desktop/src/shell/shell.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const ipc = window.__ZEV_IPC__;
  const out = {};
  for (const [key, name, args] of [["keepAwake", "keep_awake", {}],
                                    ["retry", "retry_uploads", {}],
                                    ["stop", "stop_upload", { job: 4100, press: 1 }],
                                    ["marks", "mark_fixes_done", { job: 4100, fixes: [] }],
                                    ["clear", "clear_uploads", {}],
                                    ["chosen", "choose_keep_awake", { keepAwake: true }],
                                    ["keepAwakeAfter", "keep_awake", {}]]) {
    try { out[key] = { resolved: await ipc.invoke(name, args) }; } catch (e) { out[key] = { refused: e }; }
  }
  window.webkit.messageHandlers.zevTest.postMessage(JSON.stringify(out));
});
)js";

TEST(UploadsStart, ThePageReachesTheUploadSideStartUpRegistered) {
    keychain::testing::PrivateKeyring keyring;
    provider::testing::FakePlatform platform;
    directory_testing::FakeZev relay;
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());
    ::setenv("ZEV_PLATFORM_API", platform.base().c_str(), 1);
    ::setenv("ZEV_PLATFORM_CLIENT", R"({"client_id":"desk","client_secret":"s"})", 1);
    ::setenv("ZEV_SERVICE", relay.base().c_str(), 1);
    // The photographer chose to let the computer sleep while uploading.
    const auto app_dir = data.path() / "app.zev.desktop";
    std::filesystem::create_directories(app_dir);
    std::ofstream(app_dir / "LetSleepWhileUploading").close();

    TestNeeds hooks;
    hooks.page_scripts.push_back(page_hook);
    nlohmann::json report;
    hooks.on_page_message = [&](App& app, const std::string& message) {
        report = nlohmann::json::parse(message);
        app.close_window("main");
    };
    EXPECT_EQ(run(std::move(hooks)), 0);
    SCOPED_TRACE(report.dump(2));
    ASSERT_FALSE(report.is_null());
    EXPECT_EQ(report["keepAwake"], nlohmann::json({{"resolved", false}}));
    EXPECT_EQ(report["retry"], nlohmann::json({{"resolved", nullptr}}));
    EXPECT_EQ(report["stop"], nlohmann::json({{"resolved", {{"outcome", "no-login"}}}}));
    EXPECT_EQ(report["marks"], nlohmann::json({{"resolved", {{"outcome", "no-login"}}}}));
    EXPECT_EQ(report["clear"], nlohmann::json({{"resolved", 0}}));
    EXPECT_EQ(report["chosen"], nlohmann::json({{"resolved", {{"outcome", "kept"}, {"detail", true}}}}));
    EXPECT_EQ(report["keepAwakeAfter"], nlohmann::json({{"resolved", true}}));
    EXPECT_FALSE(std::filesystem::exists(app_dir / "LetSleepWhileUploading"));
}

}  // namespace
}  // namespace zev::shell
