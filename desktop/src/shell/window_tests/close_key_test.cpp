// Close Window (Ctrl+W) closes the window the key came to, with a window
// manager deciding which window has the keyboard as on a person's desktop:
// after Help > Diagnostics was pressed in the practice window (which brings
// the main window forward) and closed there with Done, a click into the
// practice window and Ctrl+W close only that window, and Zev runs on.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <glib.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/menu_on_screen.hpp"
#include "desktop/src/shell/window_tests/support/page_steps.hpp"
#include "desktop/src/shell/window_tests/support/shell_windows.hpp"
#include "desktop/src/shell/window_tests/support/watchdog.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"
#include "desktop/src/shell/window_tests/support/window_manager.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const { post, until, $, $$, text } = window.zevSteps(60);
  if (location.hash.startsWith("#practice&")) {
    if (await until(() => text($(".practice-says")))) post("step:practice shown");
    else post(JSON.stringify({ fault: "the practice page was not drawn" }));
    return;
  }
  try {
    await window.__ZEV_IPC__.invoke("open_practice", {});
    const done = () => $$(".sheet button").find((b) => text(b) === "Done" && b.getClientRects().length > 0);
    if (!(await until(done))) throw new Error("Diagnostics did not open");
    await window.zevPress.press(done());
    if (!(await until(() => !done()))) throw new Error("Done did not close Diagnostics");
    post("step:diagnostics closed");
    // Answered once a window has closed after the key.
    await window.webkit.messageHandlers.zevAsk.postMessage("closed?");
    post(JSON.stringify({ answering: true }));
  } catch (e) {
    post(JSON.stringify({ fault: String(e) }));
  }
});
)js";

// Runs `then(true)` once `holds()` does, looked at every 50 ms, or
// `then(false)` after `seconds`.
void when(std::function<bool()> holds, int seconds, std::function<void(bool)> then) {
    struct Wait {
        std::function<bool()> holds;
        std::function<void(bool)> then;
        int ticks_left;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer data) -> gboolean {
            auto* wait = static_cast<Wait*>(data);
            const bool held = wait->holds();
            if (!held && --wait->ticks_left > 0) return G_SOURCE_CONTINUE;
            wait->then(held);
            return G_SOURCE_REMOVE;
        },
        new Wait{std::move(holds), std::move(then), seconds * 20},
        [](gpointer data) { delete static_cast<Wait*>(data); });
}

bool is_active(const char* label) {
    GtkWidget* window = testing::window_labelled(label);
    return window && gtk_window_is_active(GTK_WINDOW(window));
}

TEST(CloseWindowKey, ClosesTheWindowTheKeyCameToAfterDiagnostics) {
    testing::Watchdog watchdog(std::chrono::seconds(200));
    testing::WindowManager manager;
    ASSERT_TRUE(manager.running()) << "openbox did not start on the virtual display";
    store::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());

    TestNeeds hooks;
    hooks.page_scripts.push_back(testing::steps_script);
    hooks.page_scripts.push_back(page_hook);
    std::optional<nlohmann::json> report;
    std::string step = "start";
    bool practice_active = false, practice_closed = false, main_there_after = false;
    std::function<void()> main_waits;
    // Every window closed: the run ends, whatever step it stood at.
    auto end_run = [](App& app) {
        if (GtkWidget* menu = testing::menu_on_screen()) gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
        app.close_window("practice");
        app.close_window("main");
    };
    hooks.after_setup = [](App& app) {
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, 120,
            [](gpointer data) -> gboolean {
                auto* app = static_cast<App*>(data);
                if (GtkWidget* menu = testing::menu_on_screen()) gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
                app->close_window("practice");
                app->close_window("main");
                return G_SOURCE_REMOVE;
            },
            &app, nullptr);
    };
    hooks.on_page_ask = [&](App&, const std::string& message, std::function<void()> reply) {
        if (message == "closed?") main_waits = std::move(reply);
    };
    hooks.on_page_message = [&](App& app, const std::string& message) {
        if (message == "step:practice shown") {
            step = "Help > Diagnostics in the practice window";
            watchdog.step(step);
            testing::press_menu_path(testing::window_labelled("practice"), {"Help", "Diagnostics"},
                                     [&app, end_run](bool pressed) {
                                         if (pressed) return;
                                         ADD_FAILURE() << "Help > Diagnostics could not be pressed";
                                         end_run(app);
                                     });
        } else if (message == "step:diagnostics closed") {
            // The person clicks into the practice window's page where it
            // holds no control; the window manager gives it the keyboard.
            step = "a click into the practice window";
            watchdog.step(step);
            int x = 0, y = 0;
            if (!testing::screen_point("practice", 2, 2, x, y)) {
                ADD_FAILURE() << "the practice window is not shown";
                end_run(app);
                return;
            }
            testing::press_on_screen(x, y, [&](bool clicked) {
                EXPECT_TRUE(clicked);
                when([] { return is_active("practice"); }, 20,
                     [&](bool active) {
                         practice_active = active;
                         step = "Ctrl+W in the practice window";
                         watchdog.step(step);
                         testing::run_xdotool({"key", "ctrl+w"}, [&](bool sent) {
                             EXPECT_TRUE(sent);
                             // One window goes; with the main window gone, so is the run.
                             when(
                                 [] {
                                     return !testing::window_labelled("practice") || !testing::window_labelled("main");
                                 },
                                 20,
                                 [&](bool closed) {
                                     practice_closed = !testing::window_labelled("practice");
                                     main_there_after = testing::window_labelled("main") != nullptr;
                                     step = "after Ctrl+W";
                                     if (!closed || !main_waits) {
                                         end_run(app);
                                         return;
                                     }
                                     std::exchange(main_waits, nullptr)();
                                 });
                         });
                     });
            });
        } else if (!message.starts_with("step:")) {
            report = nlohmann::json::parse(message);
            end_run(app);
        }
    };

    testing::answer_presses(hooks);

    EXPECT_EQ(run(std::move(hooks)), 0);
    watchdog.finished();
    SCOPED_TRACE("the last step: " + step);
    ASSERT_TRUE(report.has_value()) << "the main window's page did not report: it was closed";
    EXPECT_FALSE(report->contains("fault")) << report->dump();
    EXPECT_TRUE(practice_active) << "the click did not make the practice window active";
    EXPECT_TRUE(practice_closed);
    EXPECT_TRUE(main_there_after);
    EXPECT_EQ(report->value("answering", false), true) << "the main window answers after the practice window closed";
}

}  // namespace
}  // namespace zev::shell
