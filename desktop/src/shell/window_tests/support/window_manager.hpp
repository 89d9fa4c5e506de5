#pragma once

// A window manager on the test's virtual display (openbox, as it comes), for
// a test of what a person's desktop decides: which window has the keyboard
// once it is clicked into, which one a program's raise makes active. Made
// before the shell starts; the manager is ended when this goes.

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace zev::testing {

class WindowManager {
public:
    // Starts openbox and waits (at most `bound`) until it manages the
    // display: the root window names its check window.
    explicit WindowManager(std::chrono::seconds bound = std::chrono::seconds(30)) {
        gchar* argv[] = {const_cast<gchar*>("openbox"), const_cast<gchar*>("--sm-disable"), nullptr};
        if (!g_spawn_async(nullptr, argv, nullptr,
                           static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                    G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                           nullptr, nullptr, &pid_, nullptr))
            return;
        const auto until = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < until) {
            gchar* out = nullptr;
            gchar* check[] = {const_cast<gchar*>("xprop"), const_cast<gchar*>("-root"),
                              const_cast<gchar*>("_NET_SUPPORTING_WM_CHECK"), nullptr};
            const bool ran = g_spawn_sync(nullptr, check, nullptr,
                                          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                                          nullptr, nullptr, &out, nullptr, nullptr, nullptr);
            const bool managed = ran && out && std::string(out).find("window id") != std::string::npos;
            g_free(out);
            if (managed) {
                running_ = true;
                return;
            }
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~WindowManager() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Whether it manages the display.
    bool running() const { return running_; }

private:
    GPid pid_ = 0;
    bool running_ = false;
};

}  // namespace zev::testing
