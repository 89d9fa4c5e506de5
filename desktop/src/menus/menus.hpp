#pragma once

// The menu bar's behaviour over its state: the one press handler
// (`menu_pressed`), which runs a back-end action or tells the page through a
// typed event after bringing the main window forward, and the page's
// commands that feed the bar (offers, `press_menu_item`) or read the view
// choices and the platform's words. The shell registers one `Menus` in the
// application state and fills its `MenusHost` with what only it can do.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/ipc/events.hpp"
#include "desktop/src/menus/model.hpp"

namespace zev::menus {

// What a press or a command reaches outside the bar. Any member may be left
// empty: the press that needs it then does nothing.
struct MenusHost {
    std::function<void()> bring_forward;      // focus the main window; any thread
    std::function<bool()> practice_in_front;  // the practice window exists and has focus
    // Runs a script in the practice window's page; false when there is none.
    std::function<bool(const std::string& script)> run_in_practice;
    std::function<void()> quit;  // quit, unless uploads keep it open
    std::function<void()> open_settings;
    std::function<void()> open_practice;
    std::function<void()> check_for_updates;        // starts the on-demand check; nothing waits
    std::function<void()> act_on_the_selected_job;  // starts the task; returns at once
    // Show Tips (false) or Reset Tips (true): the stored tips state after
    // the press, as the page reads it.
    std::function<std::optional<wire::Kept>(bool reset)> tips;
    // Opens an address in the default browser; whether the system took it.
    std::function<bool(const std::string& address)> open_address;
    // The signed-in login, or none.
    std::function<std::optional<std::string>()> whose;
    std::function<std::shared_ptr<const ipc::Events>()> events;
};

class Menus {
public:
    Menus(MenusHost host, std::optional<std::filesystem::path> data_dir)
        : host(std::move(host)), data_dir(std::move(data_dir)) {}
    MenuState state;
    MenusHost host;
    std::optional<std::filesystem::path> data_dir;
};

// Items whose press the practice window receives while it is in front.
bool practice_routed(std::string_view id);
// window.zevPracticeMenu?.("<id as a JSON string>");
std::string practice_script(std::string_view id);
// Whether the page may press `id` through `press_menu_item`, given the
// item's enabled state: only the six page-pressable items, only when enabled.
bool may_press(std::string_view id, std::optional<bool> enabled);

// Runs the press of item `id`; identifiers it does not know do nothing.
void menu_pressed(Menus& menus, std::string_view id);

}  // namespace zev::menus
