// An installed update that cannot be started: the shell's way out ends the
// event loop, tries to start the new program in the process's place, and
// when that fails the loop runs on, the press is answered could-not-install
// and the machine is given back. One run of the shell per test executable.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/src/app/jobs_bodies.hpp"
#include "desktop/src/app/update_bodies.hpp"
#include "desktop/src/ipc/events.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"
#include "desktop/src/update/tests/support/update_host.hpp"
#include "desktop/src/upload_life/awake.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

namespace fs = std::filesystem;

// Presses Install once the page is up, with the update's steps and the
// slot's freeing heard, and again after the slot comes free should the
// launch's sweep hold it at the press; reports the last answer and what it
// heard.
constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const ipc = window.__ZEV_IPC__;
  const out = { steps: [], waitedForTheSlot: 0 };
  try {
    const listen = (event, handle) => ipc.invoke("plugin:event|listen",
      { event, target: { kind: "Any" }, handler: ipc.transformCallback(handle, false) });
    await listen("update-progress", (record) => out.steps.push(record.payload.step.step));
    let freedCount = 0;
    let wake = null;
    await listen("scan-slot-freed", () => { freedCount += 1; if (wake) wake(); });
    // Whether the slot was freed after `since` freeings; the bound is
    // reached only when it never is.
    const freedAfter = (since) => new Promise((resolve) => {
      if (freedCount > since) return resolve(true);
      wake = () => { wake = null; resolve(true); };
      setTimeout(() => resolve(false), 60000);
    });
    for (let press = 0; press < 5; ++press) {
      const before = freedCount;
      out.answer = await ipc.invoke("install_update", {});
      const held = out.answer.outcome === "refused" && out.answer.detail.refusal === "a-scan-is-running";
      if (!held) {
        out.slotFreed = await freedAfter(before);
        break;
      }
      out.waitedForTheSlot += 1;
      await freedAfter(before);
    }
  } catch (e) {
    out.fault = String(e);
  }
  window.webkit.messageHandlers.zevTest.postMessage(JSON.stringify(out));
});
)js";

TEST(UpdateRestart, AnInstalledProgramThatWillNotStartIsAnsweredAndTheApplicationRunsOn) {
    zev::fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());
    // Nothing outside is reached: the platform and the relay are closed
    // loopback ports.
    ::setenv("ZEV_PLATFORM_API", "http://127.0.0.1:9", 1);
    ::setenv("ZEV_SERVICE", "http://127.0.0.1:9", 1);

    update::loopback::UpdateServer host;
    update::loopback::Signer signer;
    const nlohmann::json settings = {{"endpoints", {host.base() + "/desktop/latest.json"}},
                                     {"pubkey", signer.pubkey()}};
    ::setenv("ZEV_UPDATER", settings.dump().c_str(), 1);

    // The installed program, and a newer one that is no program at all:
    // neither can be started, so whatever goes wrong this process stays.
    const fs::path program = data.path() / "installed" / "zev-desktop";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "the installed build\n";
    const std::string newer = "a newer build that is not a program\n";
    const std::string bundle = update::loopback::tar_gz({{"zev-desktop", newer, 0755}});
    host.offer("999.0.0", bundle, signer.sign(bundle, "999.0.0"));

    TestNeeds hooks;
    hooks.program = program;
    hooks.page_scripts.push_back(page_hook);
    hooks.after_setup = [](App& app) {
        // The menu's check, which finds the newer build.
        auto service = app.state().find<app::UpdateService>();
        ASSERT_TRUE(service);
        service->check_on_demand(app::update_events(app.state().find<ipc::Events>()));
    };
    nlohmann::json report;
    bool slot_free = false;
    bool uploads_may_start = false;
    hooks.on_page_message = [&](App& app, const std::string& message) {
        report = nlohmann::json::parse(message);
        // The install let go of the job slot and of the install mark.
        if (auto jobs = app.state().find<app::JobsService>())
            slot_free = jobs->scans->take_or_holder(std::nullopt, scan::kind::install).has_value();
        if (auto activity = app.state().find<upload::life::Activity>())
            uploads_may_start = activity->begin_install().has_value();
        // The loop that ran on ends as it does when idle.
        app.close_window("main");
    };

    EXPECT_EQ(run(std::move(hooks)), 0);
    SCOPED_TRACE(report.dump(2));
    ASSERT_FALSE(report.is_null());
    EXPECT_FALSE(report.contains("fault"));
    EXPECT_EQ(report["answer"],
              nlohmann::json::parse(R"({"outcome":"refused","detail":{"refusal":"could-not-install"}})"));
    EXPECT_EQ(report["steps"], nlohmann::json::parse(R"(["downloading","installing"])"));
    EXPECT_EQ(report["slotFreed"], true);
    EXPECT_TRUE(slot_free);
    EXPECT_TRUE(uploads_may_start);
    // The swap was made: the new build is the installed program.
    EXPECT_EQ(zev::fs::testing::slurp(program), newer);
}

}  // namespace
}  // namespace zev::shell
