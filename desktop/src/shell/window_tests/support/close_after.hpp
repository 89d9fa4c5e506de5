#pragma once

// A bound on a window test whose page stops answering: `seconds` after the
// shell is set up, the windows named are closed in their order, which ends
// the run instead of holding it (the test then fails on what it did not
// see).

#include <glib.h>

#include <string>
#include <utility>
#include <vector>

#include "desktop/src/shell/shell.hpp"

namespace zev::shell::testing {

inline void close_windows_after(TestNeeds& hooks, guint seconds, std::vector<std::string> windows) {
    hooks.after_setup = [seconds, windows = std::move(windows)](App& app) {
        struct Closing {
            App* app;
            std::vector<std::string> windows;
        };
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, seconds,
            [](gpointer data) -> gboolean {
                auto* closing = static_cast<Closing*>(data);
                for (const auto& window : closing->windows) closing->app->close_window(window);
                return G_SOURCE_REMOVE;
            },
            new Closing{&app, windows}, [](gpointer data) { delete static_cast<Closing*>(data); });
    };
}

}  // namespace zev::shell::testing
