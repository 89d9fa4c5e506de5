// Close Window (Ctrl+W) closes the window the key came to, pressed through
// the X server: after Help > Diagnostics was opened from the practice
// window (which brings the main window forward) and closed with Done, the
// key in the practice window closes only that window, and Zev runs on.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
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
#include "desktop/src/shell/window_tests/support/window_closing.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const { post, until, $, $$, text } = window.zevSteps(60);
  const ask = (m) => window.webkit.messageHandlers.zevAsk.postMessage(m);
  if (location.hash.startsWith("#practice&")) {
    await until(() => text($(".practice-says")));
    post("step:practice shown");
    return;
  }
  try {
    await window.__ZEV_IPC__.invoke("open_practice", {});
    const done = () => $$(".sheet button").find((b) => text(b) === "Done" && b.getClientRects().length > 0);
    if (!(await until(done))) throw new Error("Diagnostics did not open");
    await window.zevPress.press(done());
    if (!(await until(() => !done()))) throw new Error("Done did not close Diagnostics");
    post("step:diagnostics closed");
    // Answered once the practice window has closed (or a minute has passed).
    await ask("practice closed?");
    post(JSON.stringify({ answering: true }));
  } catch (e) {
    post(JSON.stringify({ fault: String(e) }));
  }
});
)js";

// The item of `menu` whose words, access keys left out, are `words`.
GtkWidget* item_saying(GtkMenuShell* menu, const std::string& words) {
    GtkWidget* found = nullptr;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* i = items; i && !found; i = i->next) {
        const char* label = GTK_IS_MENU_ITEM(i->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)) : nullptr;
        std::string plain = label ? label : "";
        std::erase(plain, '_');
        if (plain == words) found = GTK_WIDGET(i->data);
    }
    g_list_free(items);
    return found;
}

TEST(CloseWindowKey, ClosesTheWindowTheKeyCameToAfterDiagnostics) {
    testing::Watchdog watchdog(std::chrono::seconds(240));
    store::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());

    TestNeeds hooks;
    hooks.page_scripts.push_back(testing::steps_script);
    hooks.page_scripts.push_back(page_hook);
    std::optional<nlohmann::json> report;
    std::optional<bool> practice_closed;
    bool main_there_after = false;
    std::function<void()> main_waits;
    hooks.on_page_ask = [&](App&, const std::string& message, std::function<void()> reply) {
        if (message == "practice closed?") main_waits = std::move(reply);
    };
    hooks.on_page_message = [&](App& app, const std::string& message) {
        if (message == "step:practice shown") {
            // Help > Diagnostics in the practice window's bar, pressed with the pointer.
            watchdog.step("Help > Diagnostics");
            GtkWidget* bar = testing::find_menu_bar(testing::window_labelled("practice"));
            testing::press_widget(bar ? item_saying(GTK_MENU_SHELL(bar), "Help") : nullptr, [&app](bool pressed) {
                if (!pressed) {
                    ADD_FAILURE() << "the practice window's Help menu could not be pressed";
                    app.close_window("main");
                    return;
                }
                testing::when_menu_is_up([&app](GtkMenuShell* menu) {
                    testing::press_widget(item_saying(menu, "Diagnostics"), [&app](bool pressed) {
                        if (pressed) return;
                        ADD_FAILURE() << "Help > Diagnostics could not be pressed";
                        app.close_window("main");
                    });
                });
            });
        } else if (message == "step:diagnostics closed") {
            // The person clicks into the practice window (the window manager
            // gives it the keyboard: the virtual display has none, so
            // xdotool does) and presses Ctrl+W.
            watchdog.step("Ctrl+W in the practice window");
            GtkWidget* practice = testing::window_labelled("practice");
            int x = 0, y = 0;
            if (!practice || !testing::screen_point("practice", 4, 4, x, y)) {
                ADD_FAILURE() << "the practice window is not shown";
                app.close_window("main");
                return;
            }
            const std::string xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(practice)));
            testing::run_xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "mousedown", "1",
                                  "mouseup", "1", "windowfocus", "--sync", xid, "key", "ctrl+w"},
                                 [&app, &practice_closed, &main_waits, &main_there_after](bool sent) {
                                     EXPECT_TRUE(sent);
                                     testing::when_closed(app, "practice", [&](bool gone) {
                                         practice_closed = gone;
                                         main_there_after = testing::window_labelled("main") != nullptr;
                                         if (main_waits) std::exchange(main_waits, nullptr)();
                                     });
                                 });
        } else if (!message.starts_with("step:")) {
            report = nlohmann::json::parse(message);
            watchdog.step("closing");
            app.close_window("practice");
            app.close_window("main");
        }
    };

    testing::answer_presses(hooks);

    EXPECT_EQ(run(std::move(hooks)), 0);
    watchdog.finished();
    ASSERT_TRUE(report.has_value()) << "the main window's page did not report: it was closed";
    EXPECT_FALSE(report->contains("fault")) << report->dump();
    EXPECT_EQ(practice_closed, std::optional<bool>(true));
    EXPECT_TRUE(main_there_after);
    EXPECT_EQ(report->value("answering", false), true) << "the main window answers after the practice window closed";
}

}  // namespace
}  // namespace zev::shell
