#pragma once

// The diagnostics sheet's Set Aside (`set_aside_upload_record`), for an
// upload record that will not read, over the `JobsService` in the
// application state: the job slot is the scan's, above the upload record.

#include "desktop/src/ipc/dispatch.hpp"

namespace zev::app {

void register_upload_record_bodies(ipc::Registry& registry);

}  // namespace zev::app
