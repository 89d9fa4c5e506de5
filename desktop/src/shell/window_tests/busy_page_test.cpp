// The busy watch the window tests run beside their pages, held to its word:
// a page at rest after a key is not found busy, and a page whose script
// keeps its web process's main thread running after a press is, on an idle
// machine or a loaded one (the spinning thread then waits for its core,
// which the watch takes off its own time). The page is the real one; the
// hook makes the press start the spin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/close_after.hpp"
#include "desktop/src/shell/window_tests/support/page_steps.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const { post, until, $ } = window.zevSteps(60);
  let spinning = false;
  try {
    const field = await until(() => $("#login"));
    if (!field) throw new Error("the door was not drawn");
    // A key, then rest: nothing to find.
    await window.zevPress.keys("Tab");
    await window.zevPress.settle();
    post("calm");
    // A press that starts a script which never lets the main thread rest,
    // as a render loop does: each turn does the same work, however long the
    // machine takes for it, and hands back the event loop, so the page
    // answers the watch and the window still closes.
    field.addEventListener("pointerdown", () => {
      spinning = true;
      const turn = () => {
        let sum = 0;
        for (let i = 0; i < 3e7; i++) sum += Math.sqrt(i);
        if (spinning && sum > 0) setTimeout(turn, 0);
      };
      turn();
    }, { once: true });
    await window.zevPress.press(field);
    await window.zevPress.settle();
    spinning = false;
    post("spun");
  } catch (e) {
    spinning = false;
    post("fault: " + String(e && e.stack || e));
  }
});
)js";

TEST(BusyWatch, FindsAPageThatSpinsAfterAPressAndNotOneAtRest) {
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());

    testing::BusyWatch busy;
    TestNeeds hooks;
    hooks.page_scripts.push_back(testing::steps_script);
    hooks.page_scripts.push_back(page_hook);
    // A page that stops answering ends the run instead of holding it.
    testing::close_windows_after(hooks, 200, {"main"});
    std::vector<std::string> said;
    std::vector<std::string> found_calm, found_spun;
    hooks.on_page_message = [&](App& app, const std::string& message) {
        if (message.starts_with("step:")) return;
        said.push_back(message);
        if (message == "calm") {
            found_calm = busy.findings();
            return;
        }
        found_spun = busy.findings();
        app.close_window("main");
    };
    testing::answer_presses(hooks, &busy);

    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(said, (std::vector<std::string>{"calm", "spun"}));
    EXPECT_EQ(found_calm, std::vector<std::string>{});
    ASSERT_EQ(found_spun.size(), 1u) << ::testing::PrintToString(found_spun);
    EXPECT_NE(found_spun[0].find("stayed busy"), std::string::npos) << found_spun[0];
}

}  // namespace
}  // namespace zev::shell
