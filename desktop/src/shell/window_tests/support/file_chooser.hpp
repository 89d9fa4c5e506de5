#pragma once

// The window tests that answer the application's folder chooser find the
// one on screen here, and see when it has taken in the folder it was
// pointed at.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <filesystem>

namespace zev::shell::testing {

using namespace zev::testing;

// The folder chooser on screen, if one is up.
inline GtkWidget* open_chooser() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    }
    g_list_free(windows);
    return found;
}

// Whether the chooser's choice is `folder` alone, as accepting it now would
// answer: the chooser selects a folder it was pointed at once it has read
// the folder holding it.
inline bool chooses_only(GtkWidget* chooser, const std::filesystem::path& folder) {
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(chooser));
    bool only = false;
    if (files && !files->next) {
        char* path = g_file_get_path(G_FILE(files->data));
        only = path && std::filesystem::path(path) == folder;
        g_free(path);
    }
    g_slist_free_full(files, g_object_unref);
    return only;
}

}  // namespace zev::shell::testing
