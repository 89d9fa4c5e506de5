// A window the menu opens takes the keyboard, as a person expects of a
// window just opened: with no window manager to give it, Help > Diagnostics
// is pressed in the main window (which brings the main window forward, with
// the keyboard) and closed there with Done, then Help > Learn Zev >
// Practice Photo Day… is pressed; once the practice page is drawn, Ctrl+W
// is typed through the X server as a keyboard types it, to whichever window
// has the keyboard. Only the practice window closes; the main window and
// Zev run on.
#include <gtest/gtest.h>

#include <glib.h>
#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <utility>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/page_steps.hpp"
#include "desktop/src/shell/window_tests/support/shell_windows.hpp"
#include "desktop/src/shell/window_tests/support/watchdog.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const { post, until, $, $$, text } = window.zevSteps(60);
  if (location.hash.startsWith("#practice&")) {
    if (await until(() => text($(".practice-says")))) post("step:practice shown");
    else post("fault:the practice page was not drawn");
    return;
  }
  try {
    post("step:main shown");
    const done = () => $$(".sheet button").find((b) => text(b) === "Done" && b.getClientRects().length > 0);
    if (!(await until(done))) throw new Error("Diagnostics did not open");
    await window.zevPress.press(done());
    if (!(await until(() => !done()))) throw new Error("Done did not close Diagnostics");
    post("step:diagnostics closed");
  } catch (e) {
    post("fault:" + String(e));
  }
});
)js";

TEST(MenuOpenedWindow, TakesTheKeyboardSoCtrlWClosesItAlone) {
    testing::Watchdog watchdog(std::chrono::seconds(200));
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());

    TestNeeds hooks;
    hooks.page_scripts.push_back(testing::steps_script);
    hooks.page_scripts.push_back(page_hook);
    std::string step = "start", fault;
    bool main_had_keyboard = false, practice_had_keyboard = false, key_sent = false;
    // Which windows the key closed: read before the test closes the rest.
    std::optional<std::array<bool, 2>> after_key;
    struct Watched {
        const char* label;
        bool closed = false;
    };
    std::array<Watched, 2> windows{{{"main"}, {"practice"}}};
    auto end_run = [](App& app) {
        app.close_window("practice");
        app.close_window("main");
    };
    auto walk = [&](App& app, const std::vector<std::string>& path) {
        std::string named;
        for (const std::string& title : path) named += (named.empty() ? "" : " > ") + title;
        step = named + " in the main window";
        watchdog.step(step);
        testing::press_menu_path(testing::window_labelled("main"), path, [&app, end_run, named](bool pressed) {
            if (pressed) return;
            ADD_FAILURE() << named << " could not be pressed";
            end_run(app);
        });
    };
    hooks.on_page_message = [&](App& app, const std::string& message) {
        if (message == "step:main shown") {
            walk(app, {"Help", "Diagnostics"});
        } else if (message == "step:diagnostics closed") {
            step = "the main window has the keyboard";
            watchdog.step(step);
            testing::when([] { return testing::is_active("main"); }, 20,
                          [&](bool active) {
                              main_had_keyboard = active;
                              walk(app, {"Help", "Learn Zev", "Practice Photo Day…"});
                          });
        } else if (message == "step:practice shown") {
            step = "the practice window has the keyboard";
            watchdog.step(step);
            for (Watched& w : windows)
                g_signal_connect(testing::window_labelled(w.label), "destroy",
                                 G_CALLBACK(+[](GtkWidget*, gpointer closed) { *static_cast<bool*>(closed) = true; }),
                                 &w.closed);
            testing::when([] { return testing::is_active("practice"); }, 10,
                          [&](bool active) {
                              practice_had_keyboard = active;
                              step = "ctrl+w typed";
                              watchdog.step(step);
                              key_sent = true;
                              // A key typed as the keyboard types it (XTEST): the X server
                              // hands it to the window that has the keyboard. xdotool fails
                              // when its key closed the window before the key's release.
                              testing::run_xdotool({"key", "ctrl+w"}, [&](bool) {
                                  testing::when([&] { return windows[0].closed || windows[1].closed; }, 20,
                                                [&](bool) {
                                                    after_key = {windows[0].closed, windows[1].closed};
                                                    end_run(app);
                                                });
                              });
                          });
        } else if (message.starts_with("fault:")) {
            fault = message.substr(6);
            end_run(app);
        }
    };
    testing::answer_presses(hooks);

    EXPECT_EQ(run(std::move(hooks)), 0);
    watchdog.finished();
    SCOPED_TRACE("the last step: " + step);
    EXPECT_EQ(fault, "");
    EXPECT_TRUE(main_had_keyboard) << "the main window did not have the keyboard after Diagnostics";
    EXPECT_TRUE(practice_had_keyboard) << "the practice window the menu opened did not get the keyboard";
    ASSERT_TRUE(key_sent);
    // A key that closed the main window ended Zev before it was read.
    const auto [main_closed, practice_closed] = after_key.value_or(std::array{windows[0].closed, windows[1].closed});
    EXPECT_TRUE(practice_closed) << "Ctrl+W did not close the practice window";
    EXPECT_FALSE(main_closed) << "Ctrl+W closed the main window, and Zev with it";
}

}  // namespace
}  // namespace zev::shell
