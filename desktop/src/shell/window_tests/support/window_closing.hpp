#pragma once

// For the window tests that see a window close on its own: the window is
// asked for a picture every 100 ms until none can be taken, which is when
// it is closed.

#include <glib.h>

#include <functional>
#include <string>
#include <utility>

#include "desktop/src/shell/shell.hpp"

namespace zev::shell::testing {

// Calls `done(true)` once the window `label` is closed, or `done(false)`
// when it is still open after a minute.
inline void when_closed(shell::App& app, std::string label, std::function<void(bool)> done) {
    struct Watch {
        shell::App* app;
        std::string label;
        std::function<void(bool)> done;
        int left = 600;

        static void look(Watch* watch) {
            watch->app->snapshot(watch->label, "/dev/null", [watch](bool taken) {
                if (taken && --watch->left > 0) {
                    g_timeout_add(
                        100,
                        +[](gpointer data) -> gboolean {
                            look(static_cast<Watch*>(data));
                            return G_SOURCE_REMOVE;
                        },
                        watch);
                    return;
                }
                auto done = std::move(watch->done);
                delete watch;
                done(!taken);
            });
        }
    };
    Watch::look(new Watch{&app, std::move(label), std::move(done)});
}

}  // namespace zev::shell::testing
