#pragma once

// Hiding photos and showing them again: `hide_photos`, `unhide_photos`,
// `hidden_photos` and `photos_on_provider`, over the same work as the scan's
// commands.

#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/scan/bodies.hpp"

namespace zev::decisions {

void register_hiding_bodies(ipc::Registry& registry, ipc::Reach<scan::ScanWork> reach);

}  // namespace zev::decisions
