// Start-up to first content and to a settled screen, timed from outside:
// starts the command given and watches the X display until the window it
// opens shows content and then stays still, prints the seconds since the
// start of both moments and ends the command (its whole process group).
// Content is ink (dark or coloured pixels, not white or grey) that was not on
// the screen before the start, in the region below the top 60 rows of the
// main window's place (a menu bar is not content). The screen is settled at
// its last change before it held still for --still seconds (a change is
// enough pixels to be more than a blinking caret); a screen that keeps
// changing until the timeout has no settled moment. For
// scripts/bench-compare, under a virtual display.
//   zev-bench-first-content [--timeout SECONDS] [--still SECONDS] -- COMMAND [ARGS...]
// prints "first-content S" and then "settled S".
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int region_x = 0;
constexpr int region_y = 60;
constexpr int region_width = 1180;
constexpr int region_height = 740;
// Enough ink for a line of text, not a cursor or a stray border.
constexpr long enough_ink = 150;

struct Region {
    int x = 0, y = 0, width = 0, height = 0;
};

GdkPixbuf* grab(GdkWindow* root, const Region& r) {
    return gdk_pixbuf_get_from_window(root, r.x, r.y, r.width, r.height);
}

bool ink(const guchar* p) {
    const int hi = std::max({p[0], p[1], p[2]});
    const int lo = std::min({p[0], p[1], p[2]});
    const int luminance = (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
    return luminance < 160 || hi - lo > 48;
}

// Pixels of `now` that differ from `before`: all of them, or only those
// that are ink.
long differing(GdkPixbuf* before, GdkPixbuf* now, bool ink_only) {
    const int width = gdk_pixbuf_get_width(now);
    const int height = gdk_pixbuf_get_height(now);
    const int channels = gdk_pixbuf_get_n_channels(now);
    const int stride_now = gdk_pixbuf_get_rowstride(now);
    const int stride_before = gdk_pixbuf_get_rowstride(before);
    const guchar* a = gdk_pixbuf_read_pixels(before);
    const guchar* b = gdk_pixbuf_read_pixels(now);
    long count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guchar* p = b + std::ptrdiff_t{y} * stride_now + std::ptrdiff_t{x} * channels;
            const guchar* q = a + std::ptrdiff_t{y} * stride_before + std::ptrdiff_t{x} * channels;
            if ((!ink_only || ink(p)) && std::memcmp(p, q, 3) != 0) ++count;
        }
    return count;
}

long changed(GdkPixbuf* before, GdkPixbuf* now) { return differing(before, now, false); }
long new_ink(GdkPixbuf* before, GdkPixbuf* now) { return differing(before, now, true); }

}  // namespace

int main(int argc, char** argv) {
    double timeout = 30;
    double still = 2;
    int at = 1;
    for (; at < argc; ++at) {
        const std::string_view arg = argv[at];
        if (arg == "--timeout" && at + 1 < argc) {
            timeout = std::strtod(argv[++at], nullptr);
        } else if (arg == "--still" && at + 1 < argc) {
            still = std::strtod(argv[++at], nullptr);
        } else if (arg == "--") {
            ++at;
            break;
        }
    }
    if (at >= argc) {
        std::fprintf(stderr,
                     "usage: zev-bench-first-content [--timeout SECONDS] [--still SECONDS] -- COMMAND [ARGS...]\n");
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "zev-bench-first-content: no display\n");
        return 2;
    }
    GdkWindow* root = gdk_get_default_root_window();
    Region region{region_x, region_y, std::min(region_width, gdk_window_get_width(root) - region_x),
                  std::min(region_height, gdk_window_get_height(root) - region_y)};
    GdkPixbuf* before = grab(root, region);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawnp(&child, argv[at], nullptr, &attributes, argv + at, environ) != 0) {
        std::fprintf(stderr, "zev-bench-first-content: %s did not start\n", argv[at]);
        return 2;
    }
    int answer = 1;
    // Once content shows: the last frame and when the screen last changed.
    GdkPixbuf* last = nullptr;
    double last_change = 0;
    while (true) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > timeout) {
            std::fprintf(stderr,
                         last ? "zev-bench-first-content: the screen did not hold still within %.0f s\n"
                              : "zev-bench-first-content: no content within %.0f s\n",
                         timeout);
            break;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "zev-bench-first-content: the command ended before its screen settled\n");
            child = 0;
            break;
        }
        GdkPixbuf* now = grab(root, region);
        if (!now) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (!last) {
            if (new_ink(before, now) >= enough_ink) {
                std::printf("first-content %.3f\n", seconds);
                std::fflush(stdout);
                last = now;
                last_change = seconds;
                continue;
            }
            g_object_unref(now);
        } else {
            if (changed(last, now) >= enough_ink) {
                g_object_unref(last);
                last = now;
                last_change = seconds;
            } else {
                g_object_unref(now);
                if (seconds - last_change >= still) {
                    std::printf("settled %.3f\n", last_change);
                    answer = 0;
                    break;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (last) g_object_unref(last);
    if (child > 0) {
        ::kill(-child, SIGTERM);
        int status = 0;
        for (int i = 0; i < 300 && waitpid(child, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(-child, SIGKILL);
        waitpid(child, &status, 0);
    }
    g_object_unref(before);
    return answer;
}
