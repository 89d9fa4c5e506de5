#pragma once

// The menu bar on GTK: a GMenu model drawn as a GtkMenuBar above the main
// window's page, one action per item (group "menu", the item identifier
// with ':' written as '.'), and the Ctrl accelerators taken at the window
// before the page sees the key, as menu shortcuts are. Shortcuts are shown
// and bound in their Linux form: Zoom In is Ctrl++ (the keypad's + and
// Ctrl+= too), and F1 opens the welcome, the application's help. Every press goes to
// `menus::menu_pressed`, except the standard items (About, Hide, the Edit
// items, Minimize, Close Window), which act by themselves. The bar follows
// `menus::MenuState`: each change redraws it on the main thread.
//
// Also here: the window commands (`window_in_front`, `zoom_window`,
// `drag_window`) and opening an address in the default browser.

#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/ipc/runtime.hpp"
#include "desktop/src/menus/menus.hpp"

namespace zev::shell {

struct MenusNeeds {
    // Runs a job on the main thread's event loop, from any thread.
    std::function<void(std::function<void()>)> post;
    // The window labelled so, or null; main thread only.
    std::function<GtkWidget*(const std::string& label)> window;
    // The webview of the window labelled so, or null; main thread only.
    std::function<GtkWidget*(const std::string& label)> view;
};

// The action name of an item identifier: "group-by:2" -> "group-by.2".
std::string action_name(std::string_view id);

// What the About dialog says: the product's name, its version, a line of
// what it is, the name of its icon in the icon theme and its website.
struct About {
    std::string product;
    std::string version;
    std::string what;
    std::string icon;
    std::string website;
};

class MenuBar {
public:
    // Main thread. Builds the model and its actions from the layout and
    // follows `menus`' state from now on.
    MenuBar(std::shared_ptr<menus::Menus> menus, About about, MenusNeeds needs,
            std::shared_ptr<std::atomic<bool>> practice_in_front);
    ~MenuBar();
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    // Main thread. Puts the bar above `view` in `window`, gives the window
    // the items' actions and, with `every_key`, all their accelerators (else
    // the window-wide ones, the page taking the others), and answers the box
    // to add to the window in place of the view.
    GtkWidget* attach(GtkWidget* window, GtkWidget* view, bool every_key);
    // Main thread. A window without the bar (settings) takes the window-wide
    // keys: Close Window, Minimize and Quit.
    void take_window_keys(GtkWidget* window);

    // Main thread. Brings the drawn bar in line with the state.
    void sync();
    // Main thread, after any window gained or lost the focus: the practice
    // window in front dims the Photos items and the Flag rows.
    void focus_moved();

private:
    struct Slot {
        GMenu* section = nullptr;
        int index = 0;
        std::string text;  // as drawn, its access key marked
        std::string accel;
        char key = 0;  // its access key, kept across retitles
    };
    // The Group By and Flag items of one window's drawn bar, dimmed by hand;
    // each pointer goes null when its window is closed.
    struct Drawn {
        GtkWidget* group_by = nullptr;
        GtkWidget* flag = nullptr;
    };
    static std::vector<std::string> keyed_texts(const std::vector<menus::Shown>& rows);
    void activated(const std::string& id);
    void standard(const std::string& id);
    GMenu* build(const std::vector<menus::Entry>& entries);
    GMenuItem* item(const std::string& id, const std::string& text, const std::string& accel) const;
    void add_action(const std::string& id, bool enabled, std::optional<bool> checked);
    void set_action(const std::string& id, bool enabled, std::optional<bool> checked);
    void retitle(const std::string& id, const std::string& plain);
    void refill(GMenu* submenu, std::vector<std::string>& ids, const std::vector<menus::Shown>& rows);
    bool key_pressed(GtkWidget* window, GdkEventKey* event, bool window_wide_only);
    GtkWidget* active_view() const;
    // The shell's window the event being handled came to (a menu's item
    // counts as its bar's window), or null.
    GtkWidget* window_of_current_event() const;

    std::shared_ptr<menus::Menus> menus_;
    About about_;
    MenusNeeds needs_;
    std::shared_ptr<std::atomic<bool>> practice_in_front_;
    GSimpleActionGroup* actions_ = nullptr;
    GMenu* bar_ = nullptr;
    GMenu* group_by_ = nullptr;  // the Group By submenu, filled at run time
    GMenu* flags_ = nullptr;     // the Flag submenu
    std::list<Drawn> drawn_;     // a list, so the weak pointers into it stay put
    std::vector<std::string> group_by_ids_;
    std::vector<std::string> flag_ids_;
    std::uint64_t group_by_built_ = 0;
    std::uint64_t flags_built_ = 0;
    std::map<std::string, Slot, std::less<>> slots_;  // every fixed item, by identifier
    struct Accelerator {
        guint key;
        GdkModifierType mods;
        std::string id;
    };
    std::vector<Accelerator> accelerators_;
    // The window whose key press is being handled, while it is.
    GtkWidget* pressed_in_ = nullptr;
    std::shared_ptr<std::atomic<bool>> sync_due_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class App;

// The menus' reach into the running application, registered in its state
// as `menus::Menus`: focus, quitting, the update check, the selected job's
// act, the browser, the signed-in login and the events. The window shell
// adds the settings and practice windows and the tips to the host it answers.
// `practice_in_front` is kept by `MenuBar::focus_moved`.
std::shared_ptr<menus::Menus> register_menus(App& app, ipc::Runtime& runtime, MenusNeeds needs,
                                             std::optional<std::filesystem::path> data_dir,
                                             std::shared_ptr<std::atomic<bool>> practice_in_front);

// `window_in_front`, `zoom_window`, `drag_window` on the calling window.
void register_window_bodies(ipc::Registry& registry, MenusNeeds needs);

// Opens an https address in the default browser through GIO; whether the
// system took it. From any thread but the main one, which does the launch.
bool open_address(const MenusNeeds& needs, const std::string& address);

}  // namespace zev::shell
