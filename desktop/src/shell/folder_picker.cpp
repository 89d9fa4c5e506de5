#include "desktop/src/shell/folder_picker.hpp"

#include <gtk/gtk.h>

#include <future>
#include <string>

namespace zev::shell {

namespace {

// Runs the chooser to its answer; main thread only.
scan::Picked choose() {
    const std::string title(scan::picker_message);
    const std::string accept(scan::picker_prompt);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, accept.c_str(), nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));

    scan::Picked picked;
    if (response == GTK_RESPONSE_ACCEPT) {
        picked.kind = scan::Picked::Kind::paths;
        GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(chooser));
        for (GSList* f = files; f; f = f->next) {
            // A folder that has no local path (a remote location) cannot be
            // bound: the whole answer fails rather than binding a part of it.
            gchar* path = g_file_get_path(G_FILE(f->data));
            if (path == nullptr) {
                picked.kind = scan::Picked::Kind::failed;
            } else {
                picked.paths.emplace_back(path);
                g_free(path);
            }
        }
        g_slist_free_full(files, g_object_unref);
        if (picked.kind == scan::Picked::Kind::failed || picked.paths.empty()) {
            picked.kind = scan::Picked::Kind::failed;
            picked.paths.clear();
        }
    }
    g_object_unref(chooser);
    return picked;
}

}  // namespace

scan::Picked GtkFolderPicker::pick() {
    if (g_main_context_is_owner(g_main_context_default())) return choose();
    std::promise<scan::Picked> answer;
    auto answered = answer.get_future();
    post_([&answer] { answer.set_value(choose()); });
    return answered.get();
}

}  // namespace zev::shell
