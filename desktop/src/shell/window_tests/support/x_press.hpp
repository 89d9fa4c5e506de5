#pragma once

// Pressing as a person does: the pointer moved onto an element's place on
// the virtual display and its button pressed and let go there, or keys
// typed, all through the X server (xdotool), so the page hears the whole
// train of events a real press makes (pointer, mouse, focus, click) in the
// order the toolkit gives them.
//
// The page asks with `press(el)` (added to `window.zevSteps` by
// `press_script`): "press:LABEL X Y", the element's middle in the page's
// own coordinates, LABEL the window it is drawn in, or with
// `press(el, { clicks: 2 })` "press:LABEL X Y 2", a double-click; the test's
// `answer_presses` finds the window's view on the screen, presses there and
// answers once xdotool has sent the events. "keys:LABEL KEYS" moves the
// pointer into the window's page, gives the window the keyboard and types
// KEYS (xdotool's key names).
// Each press is one step of the test's busy watch, when it has one; the
// page's `settle()` ("settle:") is answered once the watch has looked at a
// whole window after it (the page's last step answered).

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/busy_watch.hpp"
#include "desktop/src/shell/window_tests/support/shell_windows.hpp"

// GDK's X11 name of a window (gdk/gdkx.h, whose X headers' macros the
// test files' own names would collide with).
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace zev::shell::testing {

// The page's side, `window.zevPress`: `press(el, { clicks })` scrolls `el`
// into view and presses its middle (`clicks` times in a row, once unless
// given) once it stays in place for two drawn frames there and nothing
// covers it; `keys(names)` types keys into this window
// ("ctrl+w", "Escape"); `settle()` waits for the busy watch.
inline constexpr const char* press_script = R"js(
(() => {
  const label = () => location.hash.startsWith("#practice&") ? "practice" : location.hash === "#settings" ? "settings" : "main";
  const ask = (m) => window.webkit.messageHandlers.zevAsk.postMessage(m);
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  window.zevPress = {
    press: async (el, { clicks = 1 } = {}) => {
      if (!el) throw new Error("nothing to press");
      // Aimed once it rests in view: a list drawn afresh moves its rows under
      // the pointer, and a panel that fills in later pushes its buttons down,
      // out of the window, after they were scrolled to.
      const same = (a, b) => a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height;
      // An animation or transition of `el` or of a box around it still to run
      // its course (a sheet dropping in): its box can hold for two frames
      // before it starts on a loaded machine, then move under the press.
      const moving = () => document.getAnimations().some((a) => {
        const target = a.effect?.target;
        if (!target || !(target === el || target.contains(el))) return false;
        if (!(a.pending || a.playState === "running")) return false;
        return Number.isFinite(a.effect.getComputedTiming().endTime);
      });
      let r = null, covered = null;
      for (let tries = 0; tries < 10; tries++) {
        el.scrollIntoView({ block: "nearest", inline: "nearest" });
        await frames();
        for (let i = 0; i < 300 && moving(); i++) await frames();
        r = el.getBoundingClientRect();
        for (let i = 0; i < 30; i++) {
          await frames();
          const now = el.getBoundingClientRect();
          if (same(now, r) && !moving()) break;
          r = now;
        }
        const x = r.left + r.width / 2, y = r.top + r.height / 2;
        const hit = r.width >= 1 && r.height >= 1 ? document.elementFromPoint(x, y) : null;
        if (hit && (hit === el || el.contains(hit))) break;
        covered = hit;
        r = null;
      }
      if (!r)
        throw new Error("the element to press is not drawn in view: " + el.outerHTML.slice(0, 80) +
          (covered ? "; over it: " + covered.outerHTML.slice(0, 120) : ""));
      await ask(`press:${label()} ${r.left + r.width / 2} ${r.top + r.height / 2}` + (clicks === 1 ? "" : ` ${clicks}`));
    },
    keys: (names) => ask(`keys:${label()} ${names}`),
    settle: () => ask("settle:"),
  };
})();
)js";

// The web view inside `widget`, or null.
inline GtkWidget* find_web_view(GtkWidget* widget) { return find_widget_of(widget, WEBKIT_TYPE_WEB_VIEW); }

// The place on the screen of the point (`x`, `y`) of the page in the window
// `label`, in the page's own coordinates; false when the window or its page
// is not shown.
inline bool screen_point(const std::string& label, double x, double y, int& screen_x, int& screen_y) {
    GtkWidget* window = window_labelled(label);
    GtkWidget* view = window ? find_web_view(window) : nullptr;
    if (!view || !gtk_widget_get_mapped(view)) return false;
    const double zoom = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view));
    int in_window_x = 0, in_window_y = 0;
    if (!gtk_widget_translate_coordinates(view, window, static_cast<int>(std::lround(x * zoom)),
                                          static_cast<int>(std::lround(y * zoom)), &in_window_x, &in_window_y))
        return false;
    int origin_x = 0, origin_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &origin_x, &origin_y);
    screen_x = origin_x + in_window_x;
    screen_y = origin_y + in_window_y;
    return true;
}

// Runs xdotool with `args`; `done` hears whether it ended well, on the main
// thread.
inline void run_xdotool(std::vector<std::string> args, std::function<void(bool)> done) {
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                       &pid, &error)) {
        ADD_FAILURE() << "xdotool could not be started: " << (error ? error->message : "?");
        if (error) g_error_free(error);
        done(false);
        return;
    }
    auto* boxed = new std::function<void(bool)>(std::move(done));
    g_child_watch_add(
        pid,
        [](GPid child, gint status, gpointer data) {
            g_spawn_close_pid(child);
            std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
            (*done)(g_spawn_check_wait_status(status, nullptr));
        },
        boxed);
}

// xdotool's words that move the pointer to (`x`, `y`) on the screen and
// wait until it is there; none when it is there already, since xdotool
// would wait for a move that never comes.
inline std::vector<std::string> move_pointer(int x, int y) {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    int at_x = -1, at_y = -1;
    if (pointer) gdk_device_get_position(pointer, nullptr, &at_x, &at_y);
    if (at_x == x && at_y == y) return {};
    return {"mousemove", "--sync", std::to_string(x), std::to_string(y)};
}

// Types `keys` (xdotool's key names) into the window `label` by sending
// them to that window itself, as a script that names a window types
// (xdotool's --window): the X server hands them to it, whichever window has
// the keyboard (to the window that has it, xdotool types as a keyboard
// does). GDK takes keys so sent only while it reads X's core
// events (GDK_CORE_DEVICE_EVENTS=1 when the display is opened); through
// XInput 2 it hears the keyboard's own keys alone. `done` hears whether
// xdotool ended well; it does not when the keys closed the window before
// their release was sent to it.
inline void send_keys_to_window(const std::string& label, const std::string& keys, std::function<void(bool)> done) {
    GtkWidget* window = window_labelled(label);
    if (!window || !gtk_widget_get_window(window)) {
        ADD_FAILURE() << "no window " << label << " to send " << keys << " to";
        done(false);
        return;
    }
    run_xdotool({"key", "--window", std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window))), keys},
                std::move(done));
}

// Moves the pointer to (`x`, `y`) on the screen and presses its first
// button there and lets it go, `clicks` times in a row (two make a
// double-click: xdotool sends them well within the toolkit's double-click
// time).
inline void press_on_screen(int x, int y, std::function<void(bool)> done, int clicks = 1) {
    std::vector<std::string> args = move_pointer(x, y);
    for (int i = 0; i < clicks; ++i) args.insert(args.end(), {"mousedown", "1", "mouseup", "1"});
    run_xdotool(std::move(args), std::move(done));
}

// Presses the middle of the drawn widget `widget` (a menu bar's title, an
// item of a menu on screen); `done` hears whether it was pressed.
inline void press_widget(GtkWidget* widget, std::function<void(bool)> done) {
    GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
    int x = 0, y = 0, origin_x = 0, origin_y = 0;
    if (!top || !gtk_widget_get_mapped(widget) ||
        !gtk_widget_translate_coordinates(widget, top, gtk_widget_get_allocated_width(widget) / 2,
                                          gtk_widget_get_allocated_height(widget) / 2, &x, &y)) {
        done(false);
        return;
    }
    gdk_window_get_origin(gtk_widget_get_window(top), &origin_x, &origin_y);
    press_on_screen(origin_x + x, origin_y + y, std::move(done));
}

// The item of the menu bar or menu `shell` whose label, its access keys'
// underscores left out, is `title`; or null.
inline GtkWidget* menu_item_titled(GtkWidget* shell, const std::string& title) {
    GtkWidget* found = nullptr;
    GList* items = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* i = items; i && !found; i = i->next) {
        const char* label = GTK_IS_MENU_ITEM(i->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)) : nullptr;
        std::string plain = label ? label : "";
        std::erase(plain, '_');
        if (label && plain == title) found = GTK_WIDGET(i->data);
    }
    g_list_free(items);
    return found;
}

// Presses with the pointer the title `path[0]` in the menu bar of `window`,
// then in each menu that comes up the item `path[i]`, each once its menu is
// on screen (looked for at the loop's 50 ms tick, for at most 20 s): a
// menu's item chosen as a person chooses it. `done` hears whether every
// press landed.
inline void press_menu_path(GtkWidget* window, std::vector<std::string> path, std::function<void(bool)> done) {
    struct Walk {
        std::vector<std::string> path;
        std::function<void(bool)> done;
        std::size_t at = 0;
        GtkWidget* shell = nullptr;  // the menu waited for (held), or null while a press is under way
        int ticks = 0;
        bool over = false;
    };
    GtkWidget* bar = window ? find_menu_bar(window) : nullptr;
    if (!bar || path.empty()) {
        done(false);
        return;
    }
    auto* walk = new Walk{std::move(path), std::move(done), 0, GTK_WIDGET(g_object_ref(bar))};
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer data) -> gboolean {
            auto* walk = static_cast<Walk*>(data);
            if (walk->over) return G_SOURCE_REMOVE;
            if (!walk->shell) return G_SOURCE_CONTINUE;
            GtkWidget* item =
                gtk_widget_get_mapped(walk->shell) ? menu_item_titled(walk->shell, walk->path[walk->at]) : nullptr;
            if (!item || !gtk_widget_is_sensitive(item)) {
                if (++walk->ticks < 400) return G_SOURCE_CONTINUE;
                ADD_FAILURE() << "no menu item " << walk->path[walk->at] << " came up to be pressed";
                walk->done(false);
                return G_SOURCE_REMOVE;
            }
            g_object_unref(std::exchange(walk->shell, nullptr));
            GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
            if (submenu) g_object_ref(submenu);
            press_widget(item, [walk, submenu](bool pressed) {
                ++walk->at;
                if (pressed && submenu && walk->at < walk->path.size()) {
                    walk->ticks = 0;
                    walk->shell = submenu;
                    return;
                }
                if (submenu) g_object_unref(submenu);
                walk->over = true;
                walk->done(pressed && walk->at == walk->path.size());
            });
            return G_SOURCE_CONTINUE;
        },
        walk,
        [](gpointer data) {
            auto* walk = static_cast<Walk*>(data);
            if (walk->shell) g_object_unref(walk->shell);
            delete walk;
        });
}

// Answers the page's ask `ask` by pressing with the pointer, in the main
// window's menu bar, the path `path()` names when the ask comes (as
// press_menu_path), a step of `busy`; hands every other ask to the
// `on_page_ask` already set.
inline void answer_menu_ask(shell::TestNeeds& hooks, BusyWatch& busy, std::string ask,
                            std::function<std::vector<std::string>()> path) {
    hooks.on_page_ask = [&busy, ask = std::move(ask), path = std::move(path), others = std::move(hooks.on_page_ask)](
                            shell::App& app, const std::string& message, std::function<void()> reply) {
        if (message != ask) {
            if (others) others(app, message, std::move(reply));
            return;
        }
        busy.step(message);
        std::vector<std::string> walk = path();
        std::string named;
        for (const std::string& title : walk) named += (named.empty() ? "" : " > ") + title;
        press_menu_path(window_labelled("main"), std::move(walk),
                        [reply = std::move(reply), named = std::move(named)](bool pressed) {
                            if (!pressed) ADD_FAILURE() << named << " could not be pressed";
                            reply();
                        });
    };
}

// Answers the page's "press:" and "keys:" asks (see above) and hands every
// other ask to the `on_page_ask` already set. Each ask is a step of `busy`,
// when given. Set after the test's other hooks.
inline void answer_presses(shell::TestNeeds& hooks, BusyWatch* busy = nullptr) {
    hooks.page_scripts.push_back(press_script);
    hooks.on_page_ask = [others = std::move(hooks.on_page_ask), busy](shell::App& app, const std::string& message,
                                                                      std::function<void()> reply) {
        if (message == "settle:") {
            if (busy) {
                busy->step("the page's last step");
                busy->settle(std::move(reply));
            } else {
                reply();
            }
            return;
        }
        const bool press = message.starts_with("press:"), keys = message.starts_with("keys:");
        if (!press && !keys) {
            if (others) others(app, message, std::move(reply));
            return;
        }
        if (busy) busy->step(message);
        std::istringstream in(message.substr(press ? 6 : 5));
        std::string label;
        in >> label;
        double x = 0, y = 0;
        int clicks = 1;
        std::string names;
        if (press) {
            in >> x >> y;
            if (!(in >> clicks) || clicks < 1) clicks = 1;
        } else {
            std::getline(in >> std::ws, names);
            // Into the page's top left corner, which holds no control.
            x = 2;
            y = 2;
        }
        int sx = 0, sy = 0;
        if (!screen_point(label, x, y, sx, sy)) {
            ADD_FAILURE() << "no page shown in the window " << label << " to answer " << message;
            reply();
            return;
        }
        auto answered = [reply = std::move(reply), message](bool ok) {
            if (!ok) ADD_FAILURE() << "xdotool failed to answer " << message;
            reply();
        };
        if (press) {
            press_on_screen(sx, sy, std::move(answered), clicks);
        } else {
            // The window is given the keyboard first, as a window manager
            // does when the person clicks into it: the virtual display has none.
            const std::string xid =
                std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window_labelled(label))));
            std::vector<std::string> args = move_pointer(sx, sy);
            args.insert(args.end(), {"windowfocus", "--sync", xid, "key"});
            std::istringstream each(names);
            for (std::string name; each >> name;) args.push_back(name);
            run_xdotool(std::move(args), std::move(answered));
        }
    };
}

}  // namespace zev::shell::testing
