#pragma once

// The commands that tie a job to the folder its photos were exported to and
// read it: choosing or dropping the folder, letting it go, the scan with its
// steps over the call's progress channel, and the Photo Folders sheet's
// list, remove, review and open; hiding photos and showing them again. They work over the `JobWorkService`; the
// system's folder picker is the shell's, registered in the application
// state at start-up.

#include "desktop/src/ipc/dispatch.hpp"

namespace zev::ipc {

// `choose_folder`, `bind_folder`, `unbind_folder`, `scan`,
// `source_folders`, `remove_source_folder`, `review_source_photo`,
// `open_source_folder`, and hiding photos: `hide_photos`, `unhide_photos`,
// `hidden_photos` and `photos_on_provider`.
void add_folder_bodies(Bodies& bodies);

}  // namespace zev::ipc
