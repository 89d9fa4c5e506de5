#pragma once

// Finding the shell's own windows and their parts from a window test, on
// the GTK main thread.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <utility>

namespace zev::shell::testing {

// The shell's window labelled `label` ("main", "settings", "practice"), or null.
inline GtkWidget* window_labelled(const std::string& label) {
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* at = all; at; at = at->next) {
        const auto* got = static_cast<const char*>(g_object_get_data(G_OBJECT(at->data), "zev-label"));
        if (got && label == got) found = GTK_WIDGET(at->data);
    }
    g_list_free(all);
    return found;
}

// Runs `then(true)` on the GTK main loop once `holds()` does, looked at
// every 50 ms, or `then(false)` after `seconds`.
inline void when(std::function<bool()> holds, int seconds, std::function<void(bool)> then) {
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

// Whether the shell's window labelled `label` has the keyboard.
inline bool is_active(const char* label) {
    GtkWidget* window = window_labelled(label);
    return window && gtk_window_is_active(GTK_WINDOW(window));
}

// The first widget of type `type` inside `widget` (itself included), or null.
inline GtkWidget* find_widget_of(GtkWidget* widget, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c && !found; c = c->next) found = find_widget_of(GTK_WIDGET(c->data), type);
    g_list_free(children);
    return found;
}

// The menu bar inside `widget`, or null.
inline GtkWidget* find_menu_bar(GtkWidget* widget) { return find_widget_of(widget, GTK_TYPE_MENU_BAR); }

// A key pressed at `window` as the keyboard would send it; whether a
// handler took it.
inline bool press_key(GtkWidget* window, guint keyval, GdkModifierType mods) {
    GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
    key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    key->key.keyval = keyval;
    key->key.state = mods;
    key->key.time = GDK_CURRENT_TIME;
    if (GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window)))
        gdk_event_set_device(key, gdk_seat_get_keyboard(seat));
    gboolean handled = FALSE;
    g_signal_emit_by_name(window, "key-press-event", key, &handled);
    gdk_event_free(key);
    return handled == TRUE;
}

}  // namespace zev::shell::testing
