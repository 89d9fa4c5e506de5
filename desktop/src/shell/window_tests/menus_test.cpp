// The menu bar in the real shell and page: the page's offers enable the
// items, and a press of an item (from the bar's model or its Ctrl chord)
// reaches the page as its typed event. One run of the shell per executable.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/src/ipc/events.hpp"
#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/shell_windows.hpp"
#include "desktop/src/shell/window_tests/support/watchdog.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// Listens for the menu events, makes the offers, says it is ready, then
// reports every event it heard once the test's mark arrives: the test sends
// it after its presses, and events reach the page in the order they were
// sent.
constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const ipc = window.__ZEV_IPC__;
  const heard = [];
  window.__heard = heard;
  try {
    for (const event of ["search", "group-by", "tile-zoom"]) {
      const handler = ipc.transformCallback((record) => heard.push(record), false);
      await ipc.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler });
    }
    const marked = ipc.transformCallback(() => window.__report(), true);
    await ipc.invoke("plugin:event|listen", { event: "scan-slot-freed", target: { kind: "Any" }, handler: marked });
    await ipc.invoke("offer_search", { offered: true });
    await ipc.invoke("offer_group_by", { choices: ["Group", "Teacher"], chosen: "Group" });
    await ipc.invoke("offer_tile_zoom", { larger: false, smaller: true });
    // The window commands answer on the calling window; a drag with no
    // press in progress moves nothing.
    window.__windowCommands = {
      inFront: typeof (await ipc.invoke("window_in_front", {})),
      zoom: [await ipc.invoke("zoom_window", {}), await ipc.invoke("zoom_window", {})],
      drag: await ipc.invoke("drag_window", {}),
    };
    window.webkit.messageHandlers.zevTest.postMessage("ready");
  } catch (e) {
    window.webkit.messageHandlers.zevTest.postMessage(JSON.stringify({ fault: String(e) }));
  }
});
window.__report = () => window.webkit.messageHandlers.zevTest.postMessage(JSON.stringify({ heard: window.__heard, windowCommands: window.__windowCommands }));
)js";

// The drawn item labelled `label` in the bar's menus, one level down.
GtkWidget* drawn_item(GtkWidget* bar, const std::string& label) {
    GtkWidget* found = nullptr;
    GList* menus = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList* m = menus; m && !found; m = m->next) {
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(m->data));
        if (!submenu) continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(submenu));
        for (GList* i = items; i && !found; i = i->next) {
            if (!GTK_IS_MENU_ITEM(i->data)) continue;
            const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
            if (text && label == text) found = GTK_WIDGET(i->data);
        }
        g_list_free(items);
    }
    g_list_free(menus);
    return found;
}

struct Seen {
    std::vector<std::string> titles;
    bool group_by_drawn_live = false;
    bool flag_drawn_live = true;
    bool search_enabled = false;
    bool zoom_in_enabled = true;
    std::string fault;
};

// Presses as a user would: Ctrl+F at the window, then two items of the bar.
void press(GtkWidget* window, Seen& seen) {
    GActionGroup* actions = gtk_widget_get_action_group(window, "menu");
    if (!actions) {
        seen.fault = "the main window has no menu actions";
        return;
    }
    if (GtkWidget* bar = testing::find_menu_bar(window)) {
        GList* menus = gtk_container_get_children(GTK_CONTAINER(bar));
        for (GList* m = menus; m; m = m->next) seen.titles.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(m->data)));
        g_list_free(menus);
        GtkWidget* group_by = drawn_item(bar, "_Group By");
        GtkWidget* flag = drawn_item(bar, "_Flag");
        seen.group_by_drawn_live = group_by && gtk_widget_get_sensitive(group_by);
        seen.flag_drawn_live = !flag || gtk_widget_get_sensitive(flag);
    }
    seen.search_enabled = g_action_group_get_action_enabled(actions, "search");
    seen.zoom_in_enabled = g_action_group_get_action_enabled(actions, "zoom-in");

    if (!testing::press_key(window, GDK_KEY_f, GDK_CONTROL_MASK)) seen.fault = "Ctrl+F was not taken by the bar";

    g_action_group_activate_action(actions, "group-by.1", nullptr);
    g_action_group_activate_action(actions, "zoom-out", nullptr);
    // A disabled item does nothing, whatever presses it.
    g_action_group_activate_action(actions, "zoom-in", nullptr);
}

TEST(WindowMenus, AMenuPressReachesThePageAsItsTypedEvent) {
    testing::Watchdog watchdog(std::chrono::seconds(120));
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());

    Seen seen;
    nlohmann::json report;
    TestNeeds hooks;
    hooks.page_scripts.push_back(page_hook);
    hooks.on_page_message = [&](App& app, const std::string& message) {
        if (message == "ready") {
            watchdog.step("pressing");
            // The offers' redraw is queued on the loop; the presses follow it.
            app.post([&seen, &app] {
                if (GtkWidget* window = testing::window_labelled("main")) {
                    press(window, seen);
                } else {
                    seen.fault = "no main window";
                }
                // The presses sent their events; the mark goes after them and
                // the page reports when it hears it.
                if (auto events = app.state().find<ipc::Events>()) events->emit(ipc::event::ScanSlotFreed{});
            });
            return;
        }
        report = nlohmann::json::parse(message);
        app.close_window("main");
    };

    EXPECT_EQ(run(std::move(hooks)), 0);
    SCOPED_TRACE(report.dump(2));
    EXPECT_EQ(seen.fault, "");
    EXPECT_EQ(seen.titles, (std::vector<std::string>{"_Zev", "_File", "_Edit", "_View", "_Photos", "_Names", "_Job",
                                                     "_Window", "_Help"}));
    EXPECT_TRUE(seen.search_enabled);
    EXPECT_FALSE(seen.zoom_in_enabled);
    // Group By was filled by an offer; Flag has none and is drawn dimmed.
    EXPECT_TRUE(seen.group_by_drawn_live);
    EXPECT_FALSE(seen.flag_drawn_live);
    ASSERT_FALSE(report.contains("fault"));
    EXPECT_EQ(report["windowCommands"],
              nlohmann::json::parse(R"({"inFront":"boolean","zoom":[null,null],"drag":null})"));
    std::vector<std::pair<std::string, nlohmann::json>> heard;
    for (const auto& record : report["heard"]) heard.emplace_back(record["event"], record["payload"]);
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, nlohmann::json>>{
                         {"search", nullptr},
                         {"group-by", nlohmann::json::parse(R"({"field":"Teacher"})")},
                         {"tile-zoom", nlohmann::json::parse(R"({"larger":false})")},
                     }));
}

}  // namespace
}  // namespace zev::shell
