#pragma once

// The window tests that answer the application's native pop-up menus find
// the one on screen here.

#include <gtk/gtk.h>

namespace zev::testing {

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

}  // namespace zev::testing
