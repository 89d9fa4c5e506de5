// A control's tooltip after a press through the X server: the practice
// window's filter button, pressed as xdotool presses (the pointer moved onto
// it and its button pressed at once), opens the menu the page draws under
// it, and the button's tooltip ("Filter names") is not put over the menu's
// first row while the pointer rests where it pressed. Asked of the view
// itself, as the toolkit asks it when its tooltip delay ends: the web
// process names the element under the pointer before it hears the press, so
// by the time the page has drawn the menu and asked, the view has heard it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/busy_watch.hpp"
#include "desktop/src/shell/window_tests/support/close_after.hpp"
#include "desktop/src/shell/window_tests/support/page_steps.hpp"
#include "desktop/src/shell/window_tests/support/shell_windows.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"
#include "desktop/src/shell/window_tests/support/window_closing.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  if (!location.hash.startsWith("#practice&")) {
    await window.__ZEV_IPC__.invoke("open_practice", {});
    return;
  }
  const { post, until, $, $$, text } = window.zevSteps(60);
  const { press, keys } = window.zevPress;
  const out = {};
  try {
    const filter = await until(() => $$(".practice button.iconbtn")
      .find((b) => (b.getAttribute("title") ?? "").startsWith("Filter names")));
    if (!filter) throw new Error("no filter button in the practice window");
    out.title = filter.getAttribute("title");
    await press(filter);
    const menu = await until(() => $("dialog.practice-menu[open]"));
    out.firstRow = text(menu?.querySelector(".practice-menu-item .title")) ?? null;
    await window.webkit.messageHandlers.zevAsk.postMessage("tooltip:practice");
    await keys("Escape");
    out.closed = Boolean(await until(() => !$("dialog.practice-menu[open]")));
  } catch (e) {
    out.fault = String(e);
  }
  post(JSON.stringify(out));
});
)js";

// Whether the view of the window `label` would show a tooltip for the place
// the pointer rests on now, asked as the toolkit asks when its delay ends.
bool tooltip_would_show(const std::string& label) {
    GtkWidget* window = testing::window_labelled(label);
    GtkWidget* view = window ? testing::find_web_view(window) : nullptr;
    if (!view || !gtk_widget_get_window(view)) return false;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    int x = 0, y = 0;
    gdk_window_get_device_position(gtk_widget_get_window(view), pointer, &x, &y, nullptr);
    GtkAllocation at;
    gtk_widget_get_allocation(view, &at);
    GtkTooltip* tooltip = GTK_TOOLTIP(g_object_new(GTK_TYPE_TOOLTIP, nullptr));
    gboolean shown = FALSE;
    g_signal_emit_by_name(view, "query-tooltip", x - (gtk_widget_get_has_window(view) ? 0 : at.x),
                          y - (gtk_widget_get_has_window(view) ? 0 : at.y), FALSE, tooltip, &shown);
    g_object_unref(tooltip);
    return shown;
}

TEST(PressTooltip, APressedControlsTooltipStaysOffTheMenuItOpens) {
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());

    testing::BusyWatch busy;
    TestNeeds hooks;
    hooks.page_scripts.push_back(testing::steps_script);
    hooks.page_scripts.push_back(page_hook);
    testing::close_windows_after(hooks, 120, {"practice", "main"});
    std::vector<bool> would;
    hooks.on_page_ask = [&](App&, const std::string& message, std::function<void()> reply) {
        if (message.starts_with("tooltip:")) would.push_back(tooltip_would_show(message.substr(8)));
        reply();
    };
    nlohmann::json report;
    hooks.on_page_message = [&](App& app, const std::string& message) {
        report = nlohmann::json::parse(message);
        testing::when_closed(app, "practice", [&app](bool) { app.close_window("main"); });
        app.close_window("practice");
    };
    testing::answer_presses(hooks, &busy);

    EXPECT_EQ(run(std::move(hooks)), 0);
    SCOPED_TRACE(report.dump());
    ASSERT_FALSE(report.is_null());
    ASSERT_FALSE(report.contains("fault"));
    EXPECT_EQ(report["title"], "Filter names");
    EXPECT_EQ(report["firstRow"], "Everyone");
    EXPECT_TRUE(report["closed"].get<bool>());
    EXPECT_EQ(would, std::vector<bool>{false}) << "the filter button's tooltip would be put over the menu it opened";
}

}  // namespace
}  // namespace zev::shell
