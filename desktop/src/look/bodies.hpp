#pragma once

// The look's commands: the words sentences take from the back end (the
// device's noun, the provider's name, the platform's nouns, the hour cycle)
// and the app icon chooser (the icons shipped, the one kept, choosing one).
// The icon choice is kept in the data directory, registered in the
// application state at start-up as an `IconPlace`.

#include <filesystem>

#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/look/app_icon.hpp"

namespace zev::look {

struct IconPlace {
    std::filesystem::path data_dir;
    // Draws a choice where the desktop shows the application's icon.
    DrawIcon draw = no_icon_tile;
};

// `device_noun`, `provider_name`, `platform_nouns`, `hour_cycle`,
// `app_icons`, `app_icon` and `choose_app_icon`.
void register_bodies(ipc::Registry& registry);

}  // namespace zev::look
