#pragma once

// The uploads view as the notices and the window's progress read it: the
// queue's state and, per row, the job, its press, its name and where it
// stands, taken from the view the `uploads` command answers.

#include "desktop/src/upload/board/view.hpp"
#include "desktop/src/upload_life/platform.hpp"

namespace zev::upload::life {

ViewSeen seen_of(const board::UploadsShown& shown);

}  // namespace zev::upload::life
