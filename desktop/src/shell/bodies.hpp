#pragma once

// The shell's own command bodies, registered beside the back end's: the
// desktop's looks, the pop-up menus, the window commands, Show Account and
// the practice window, over what the running windows reach.

#include <functional>

#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/shell/look.hpp"
#include "desktop/src/shell/menus_bar.hpp"
#include "desktop/src/shell/popup.hpp"

namespace zev::shell {

struct ShellNeeds {
    LookNeeds look;
    PopupNeeds popup;
    MenusNeeds menus;
    // Shows the settings window; main thread only.
    std::function<void()> show_settings;
    // Shows the practice window; main thread only.
    std::function<void()> show_practice;
};

void register_shell_bodies(ipc::Registry& registry, ShellNeeds needs);

}  // namespace zev::shell
