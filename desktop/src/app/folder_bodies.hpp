#pragma once

// The scan's commands (`scan::register_bodies`: the folder, the scan and the
// Photo Folders sheet) and hiding photos (`scan::register_hiding_bodies`),
// both over the `JobWorkService` in the application state.

#include "desktop/src/ipc/dispatch.hpp"

namespace zev::app {

void register_folder_bodies(ipc::Registry& registry);

}  // namespace zev::app
