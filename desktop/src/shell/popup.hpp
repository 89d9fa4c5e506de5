#pragma once

// Pop-up menus the page describes (`popup_menu`): a GtkMenu built from the
// rows, put up at a point of the calling window and run until it is
// dismissed; the answer is the chosen row's own id, or null. The job row's
// context menu (`popup_job_menu`) is built here from the row's offer, and its
// press tells the page to act on the selected job. GTK is touched
// on the main thread only; the command's task waits for the answer.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/app/menu_entry.hpp"

namespace zev::shell {

struct PopupNeeds {
    // Runs a job on the main thread's event loop, from any thread.
    std::function<void(std::function<void()>)> post;
    // The webview of the window labelled so when that window is the active
    // one, else null; main thread only.
    std::function<GtkWidget*(const std::string& label)> focused_view;
    // The webview of the window labelled so, focused or not; main thread only.
    std::function<GtkWidget*(const std::string& label)> window_view;
    // Gives the main window the keyboard focus; from any thread.
    std::function<void()> bring_forward;
};

void register_popup_bodies(ipc::Registry& registry, PopupNeeds needs);

// Main thread only. Builds one menu (and its submenus) from the rows; every
// item row's activation records its index in the depth-first id list into
// `chosen`.
GtkWidget* built(const std::vector<app::MenuEntry>& entries, int* chosen, int& next_index);

// Main thread only. Shows the menu at (x, y) in `view`'s coordinates (CSS
// pixels from its top-left) and runs it until it is dismissed; the chosen
// item's id, or nothing.
std::optional<std::string> pop_up(GtkWidget* view, const std::vector<app::MenuEntry>& entries, double x, double y);

}  // namespace zev::shell
