#pragma once

// The commands of the photo sheet that read the subjects page beside the
// job's scan, so they cannot be written in decisions/, below jobs/:
// `photo_sheet` and the moves (`move_photos`, `confirm_photo`, `undo_move`),
// over the `JobWorkService` in the application state.

#include "desktop/src/ipc/dispatch.hpp"

namespace zev::app {

void register_decisions_bodies(ipc::Registry& registry);

}  // namespace zev::app
