#pragma once

// The window tests that answer the application's native pop-up menus find
// the one on screen here, and wait here for one to come up.

#include <gtk/gtk.h>

#include <functional>
#include <utility>

namespace zev::shell::testing {

// The menu on screen, if one is up: the GtkMenu inside a visible popup window.
inline GtkWidget* menu_on_screen() {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l && !found; l = l->next) {
        auto* w = GTK_WIDGET(l->data);
        if (!gtk_widget_get_visible(w)) continue;
        GtkWidget* child = GTK_IS_BIN(w) ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
        if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) found = child;
    }
    g_list_free(all);
    return found;
}

// Runs `act` on the menu once one is up, looked for at each turn of the main
// loop's 50 ms tick.
inline void when_menu_is_up(std::function<void(GtkMenuShell*)> act) {
    auto* boxed = new std::function<void(GtkMenuShell*)>(std::move(act));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer data) -> gboolean {
            GtkWidget* menu = menu_on_screen();
            if (!menu) return G_SOURCE_CONTINUE;
            (*static_cast<std::function<void(GtkMenuShell*)>*>(data))(GTK_MENU_SHELL(menu));
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void(GtkMenuShell*)>*>(data); });
}

}  // namespace zev::shell::testing
