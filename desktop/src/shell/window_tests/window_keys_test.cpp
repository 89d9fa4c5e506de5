// The window-wide keys and the About dialog in the real shell: the settings
// window, which has no menu bar, closes with Ctrl+W and quits the
// application with Ctrl+Q; Zoom In shows Ctrl++, Hide shows Delete, and the
// About dialog names the version, the icon, what the program is and its
// website.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "desktop/src/page/context.hpp"
#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/shell_windows.hpp"
#include "desktop/src/shell/window_tests/support/watchdog.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// Each window says when its page has loaded, with its address's hash.
constexpr const char* page_hook = R"js(
window.addEventListener("load", () => window.webkit.messageHandlers.zevTest.postMessage("loaded:" + location.hash));
)js";

// The shortcut the bar draws beside the item labelled `label`, as GTK
// would write it for a user ("Ctrl++"), or "" when there is none.
std::string drawn_shortcut(GtkWidget* bar, const std::string& label) {
    std::string shown;
    GList* menus = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList* m = menus; m; m = m->next) {
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(m->data));
        if (!submenu) continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(submenu));
        for (GList* i = items; i; i = i->next) {
            if (!GTK_IS_MENU_ITEM(i->data)) continue;
            const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(i->data));
            if (!text || label != text || !GTK_IS_ACCEL_LABEL(child)) continue;
            guint key = 0;
            GdkModifierType mods{};
            gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &mods);
            if (key == 0) continue;
            gchar* written = gtk_accelerator_get_label(key, mods);
            shown = written;
            g_free(written);
        }
        g_list_free(items);
    }
    g_list_free(menus);
    return shown;
}

struct Seen {
    std::string zoom_in, hide;
    std::string about_version, about_comments, about_icon, about_website;
    bool ctrl_w_taken = false;
    int settings_loads = 0;
    bool settings_closed = false;
    bool ctrl_q_taken = false;
    std::string fault;
};

void open_settings() {
    GtkWidget* main = testing::window_labelled("main");
    GActionGroup* actions = main ? gtk_widget_get_action_group(main, "menu") : nullptr;
    if (actions) g_action_group_activate_action(actions, "settings", nullptr);
}

TEST(WindowKeys, TheSettingsWindowClosesAndQuitsFromItsKeys) {
    testing::Watchdog watchdog(std::chrono::seconds(120));
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());

    Seen seen;
    TestNeeds hooks;
    hooks.page_scripts.push_back(page_hook);
    hooks.on_page_message = [&](App& app, const std::string& message) {
        if (message == "loaded:") {
            watchdog.step("the main window");
            GtkWidget* main = testing::window_labelled("main");
            if (GtkWidget* bar = main ? testing::find_menu_bar(main) : nullptr) {
                seen.zoom_in = drawn_shortcut(bar, "_Zoom In");
                seen.hide = drawn_shortcut(bar, "_Hide");
            }
            // About opens the dialog; it is read and closed again.
            if (GActionGroup* actions = main ? gtk_widget_get_action_group(main, "menu") : nullptr)
                g_action_group_activate_action(actions, "std.about", nullptr);
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next) {
                if (!GTK_IS_ABOUT_DIALOG(w->data)) continue;
                GtkAboutDialog* about = GTK_ABOUT_DIALOG(w->data);
                const char* version = gtk_about_dialog_get_version(about);
                const char* comments = gtk_about_dialog_get_comments(about);
                const char* icon = gtk_about_dialog_get_logo_icon_name(about);
                const char* website = gtk_about_dialog_get_website(about);
                seen.about_website = website ? website : "";
                seen.about_version = version ? version : "";
                seen.about_comments = comments ? comments : "";
                seen.about_icon = icon ? icon : "";
                gtk_widget_destroy(GTK_WIDGET(about));
            }
            g_list_free(windows);
            open_settings();
            return;
        }
        if (message != "loaded:#settings") return;
        watchdog.step("the settings window");
        GtkWidget* settings = testing::window_labelled("settings");
        if (!settings) {
            seen.fault = "no settings window";
            app.close_window("main");
            return;
        }
        if (++seen.settings_loads == 1) {
            g_signal_connect(settings, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer closed) {
                                 *static_cast<bool*>(closed) = true;
                                 // Opened again once the closing has run its course.
                                 g_idle_add(
                                     +[](gpointer) -> gboolean {
                                         open_settings();
                                         return G_SOURCE_REMOVE;
                                     },
                                     nullptr);
                             }),
                             &seen.settings_closed);
            seen.ctrl_w_taken = testing::press_key(settings, GDK_KEY_w, GDK_CONTROL_MASK);
            if (!seen.ctrl_w_taken) app.close_window("main");
        } else {
            // The second settings window ends the run from its keys.
            seen.ctrl_q_taken = testing::press_key(settings, GDK_KEY_q, GDK_CONTROL_MASK);
            if (!seen.ctrl_q_taken) app.close_window("main");
        }
    };

    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(seen.fault, "");
    EXPECT_EQ(seen.zoom_in, "Ctrl++");
    EXPECT_EQ(seen.hide, "Delete");
    EXPECT_EQ(seen.about_version, page::inner().version);
    EXPECT_EQ(seen.about_comments, page::inner().description);
    EXPECT_EQ(seen.about_icon, page::inner().identifier);
    EXPECT_EQ(seen.about_website, "https://zev.app");
    EXPECT_TRUE(seen.ctrl_w_taken);
    EXPECT_TRUE(seen.settings_closed);
    EXPECT_EQ(seen.settings_loads, 2);
    EXPECT_TRUE(seen.ctrl_q_taken);
}

}  // namespace
}  // namespace zev::shell
