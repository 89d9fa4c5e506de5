// Minimize (Ctrl+M) and Close Window (Ctrl+W) act on the window the key
// came to, also when that window does not have the keyboard: after Help >
// Diagnostics was pressed in the practice window (which brings the main
// window forward, with the keyboard) and closed there with Done, each key
// is sent by xdotool to the practice window itself, as a script that names
// the window sends it (GDK takes keys so sent from X's core events, which
// the test has it read). Only the practice window is asked to be
// minimized, then closed, and the main window and Zev run on.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/menu_on_screen.hpp"
#include "desktop/src/shell/window_tests/support/page_steps.hpp"
#include "desktop/src/shell/window_tests/support/shell_windows.hpp"
#include "desktop/src/shell/window_tests/support/watchdog.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

// GDK's X11 name of an atom (gdk/gdkx.h, kept out as in x_press.hpp).
extern "C" unsigned long gdk_x11_get_xatom_by_name_for_display(GdkDisplay* display, const char* name);

namespace zev::shell {
namespace ZEV_TEST_FILE {

constexpr const char* page_hook = R"js(
window.addEventListener("load", async () => {
  const { post, until, $, $$, text } = window.zevSteps(60);
  if (location.hash.startsWith("#practice&")) {
    if (await until(() => text($(".practice-says")))) post("step:practice shown");
    else post(JSON.stringify({ fault: "the practice page was not drawn" }));
    return;
  }
  try {
    await window.__ZEV_IPC__.invoke("open_practice", {});
    const done = () => $$(".sheet button").find((b) => text(b) === "Done" && b.getClientRects().length > 0);
    if (!(await until(done))) throw new Error("Diagnostics did not open");
    await window.zevPress.press(done());
    if (!(await until(() => !done()))) throw new Error("Done did not close Diagnostics");
    post("step:diagnostics closed");
    // Answered once the keys were sent and the practice window has closed.
    await window.webkit.messageHandlers.zevAsk.postMessage("closed?");
    post(JSON.stringify({ answering: true }));
  } catch (e) {
    post(JSON.stringify({ fault: String(e) }));
  }
});
)js";

unsigned long xid_of(const std::string& label) {
    GtkWidget* window = testing::window_labelled(label);
    return window && gtk_widget_get_window(window) ? gdk_x11_window_get_xid(gtk_widget_get_window(window)) : 0;
}

// What Xlib's XClientMessageEvent begins with (X11/Xlib.h, whose macros the
// test files' own names would collide with). Every X event begins with its
// type, and each is as long as the longest.
struct ClientMessageHead {
    int type;
    unsigned long serial;
    int send_event;
    void* display;
    unsigned long window;
    unsigned long message_type;
};
constexpr int client_message = 33;  // ClientMessage, X11/X.h

// The windows whose minimizing was asked for. A program minimizes a window
// by asking the window manager (ICCCM's WM_CHANGE_STATE message to the
// screen's root); the virtual display has none, so the requests are heard
// on a display connection of the test's own that listens at the root,
// leaving what the shell's connection listens for as it was.
class MinimizeRequests {
public:
    MinimizeRequests() : display_(gdk_display_open(gdk_display_get_name(gdk_display_get_default()))) {
        if (!display_) return;
        change_state_ = gdk_x11_get_xatom_by_name_for_display(display_, "WM_CHANGE_STATE");
        gdk_window_set_events(gdk_screen_get_root_window(gdk_display_get_default_screen(display_)),
                              GDK_SUBSTRUCTURE_MASK);
        gdk_window_add_filter(nullptr, &MinimizeRequests::heard, this);
        // Listening before anything is sent.
        gdk_display_sync(display_);
    }
    ~MinimizeRequests() {
        if (!display_) return;
        gdk_window_remove_filter(nullptr, &MinimizeRequests::heard, this);
        gdk_display_close(display_);
    }
    MinimizeRequests(const MinimizeRequests&) = delete;
    MinimizeRequests& operator=(const MinimizeRequests&) = delete;

    bool listening() const { return display_ != nullptr; }
    bool asked_for(unsigned long xid) const { return std::ranges::find(asked_, xid) != asked_.end(); }

private:
    static GdkFilterReturn heard(GdkXEvent* xevent, GdkEvent*, gpointer data) {
        auto* self = static_cast<MinimizeRequests*>(data);
        const auto* message = static_cast<const ClientMessageHead*>(static_cast<void*>(xevent));
        if (message->type == client_message && message->message_type == self->change_state_)
            self->asked_.push_back(message->window);
        return GDK_FILTER_CONTINUE;
    }

    GdkDisplay* display_;
    unsigned long change_state_ = 0;
    std::vector<unsigned long> asked_;
};

struct Key {
    const char* item;
    const char* keys;
    const char* expected;  // what became of the windows
};
constexpr std::array<Key, 2> keys{{
    {"Minimize", "ctrl+m", "practice minimized"},
    {"Close Window", "ctrl+w", "practice closed"},
}};

TEST(CloseWindowKey, ActsOnTheWindowTheKeyWasSentTo) {
    testing::Watchdog watchdog(std::chrono::seconds(200));
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());
    // Keys sent to a window reach GDK only through X's core events.
    ::setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);

    TestNeeds hooks;
    hooks.page_scripts.push_back(testing::steps_script);
    hooks.page_scripts.push_back(page_hook);
    std::optional<nlohmann::json> report;
    std::string step = "start";
    std::string keyboard;
    std::unique_ptr<MinimizeRequests> minimizing;
    bool listening = false, main_had_keyboard = false;
    std::function<void()> main_waits;
    struct Watched {
        const char* label;
        unsigned long xid = 0;
        bool closed = false;
    };
    std::array<Watched, 2> windows{{{"main"}, {"practice"}}};
    // What has become of the two windows since the first key was sent.
    auto fates = [&] {
        std::vector<std::string> seen;
        for (const Watched& w : windows) {
            if (w.closed) seen.push_back(std::string(w.label) + " closed");
            if (minimizing && minimizing->asked_for(w.xid)) seen.push_back(std::string(w.label) + " minimized");
        }
        return seen;
    };
    // Each key's row: what became of the windows after it, in words.
    std::array<std::string, keys.size()> became;
    std::optional<std::size_t> in_flight;
    std::vector<std::string> before;
    auto settle = [&] {
        std::string words;
        for (const std::string& fate : fates())
            if (std::ranges::find(before, fate) == before.end()) words += (words.empty() ? "" : ", ") + fate;
        became[*std::exchange(in_flight, std::nullopt)] = words;
    };
    // Every window closed: the run ends, whatever step it stood at.
    auto end_run = [](App& app) {
        if (GtkWidget* menu = testing::menu_on_screen()) gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
        app.close_window("practice");
        app.close_window("main");
    };
    std::function<void(App&, std::size_t)> send_key = [&](App& app, std::size_t row) {
        const bool both_there = !windows[0].closed && !windows[1].closed;
        if (row == keys.size() || !both_there) {
            if (main_waits)
                std::exchange(main_waits, nullptr)();
            else
                end_run(app);
            return;
        }
        step = std::string(keys[row].keys) + " sent to the practice window";
        watchdog.step(step);
        in_flight = row;
        before = fates();
        // xdotool fails when its key closed the window before the key's
        // release was sent: what the key did is read from the windows.
        testing::send_keys_to_window("practice", keys[row].keys, [&, row](bool) {
            testing::when([&] { return fates() != before; }, 20,
                          [&, row](bool) {
                              settle();
                              send_key(app, row + 1);
                          });
        });
    };
    hooks.after_setup = [&](App&) {
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        GdkDevice* device = seat ? gdk_seat_get_keyboard(seat) : nullptr;
        keyboard = device ? G_OBJECT_TYPE_NAME(device) : "";
        minimizing = std::make_unique<MinimizeRequests>();
        listening = minimizing->listening();
    };
    hooks.on_page_ask = [&](App&, const std::string& message, std::function<void()> reply) {
        if (message == "closed?") main_waits = std::move(reply);
    };
    hooks.on_page_message = [&](App& app, const std::string& message) {
        if (message == "step:practice shown") {
            step = "Help > Diagnostics in the practice window";
            watchdog.step(step);
            testing::press_menu_path(testing::window_labelled("practice"), {"Help", "Diagnostics"},
                                     [&app, end_run](bool pressed) {
                                         if (pressed) return;
                                         ADD_FAILURE() << "Help > Diagnostics could not be pressed";
                                         end_run(app);
                                     });
        } else if (message == "step:diagnostics closed") {
            step = "the main window has the keyboard";
            watchdog.step(step);
            testing::when([] { return testing::is_active("main") && !testing::is_active("practice"); }, 20,
                          [&](bool main_active) {
                              main_had_keyboard = main_active;
                              for (Watched& w : windows) {
                                  GtkWidget* window = testing::window_labelled(w.label);
                                  w.xid = xid_of(w.label);
                                  if (window)
                                      g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer closed) {
                                                           *static_cast<bool*>(closed) = true;
                                                       }),
                                                       &w.closed);
                              }
                              send_key(app, 0);
                          });
        } else if (!message.starts_with("step:")) {
            report = nlohmann::json::parse(message);
            end_run(app);
        }
    };

    testing::answer_presses(hooks);

    EXPECT_EQ(run(std::move(hooks)), 0);
    // A key that closed the main window ended the run before it was read.
    if (in_flight) settle();
    minimizing.reset();
    watchdog.finished();
    SCOPED_TRACE("the last step: " + step);
    ASSERT_EQ(keyboard, "GdkX11DeviceCore") << "GDK does not read X's core events";
    ASSERT_TRUE(listening) << "no display connection listened for minimize requests";
    EXPECT_TRUE(main_had_keyboard) << "the main window did not have the keyboard after Diagnostics";
    for (std::size_t row = 0; row < keys.size(); ++row)
        EXPECT_EQ(became[row], keys[row].expected) << keys[row].item << " (" << keys[row].keys << ")";
    ASSERT_TRUE(report.has_value()) << "the main window's page did not report: it was closed";
    EXPECT_FALSE(report->contains("fault")) << report->dump();
    EXPECT_EQ(report->value("answering", false), true) << "the main window answers after the practice window closed";
}

}  // namespace
}  // namespace zev::shell
