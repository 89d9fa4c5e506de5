#pragma once

// The app icon chooser's commands: the icons shipped, the one kept, and
// choosing one. The choice is kept in the data directory, registered in the
// application state at start-up as an `IconPlace`.

#include <filesystem>

#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/look/app_icon.hpp"

namespace zev::ipc {

struct IconPlace {
    std::filesystem::path data_dir;
    // Draws a choice where the desktop shows the application's icon.
    look::DrawIcon draw = look::no_icon_tile;
};

// `app_icons`, `app_icon` and `choose_app_icon`.
void add_icon_bodies(Bodies& bodies);

}  // namespace zev::ipc
