#pragma once

// The menu bar's commands: the offers, `press_menu_item`, the view choices
// and the platform's words and pages.

#include "desktop/src/ipc/dispatch.hpp"

namespace zev::menus {

// The offers, `press_menu_item`, the view choices and the platform's words
// and pages, over the `Menus` in the application state.
void register_bodies(ipc::Registry& registry);

}  // namespace zev::menus
