#pragma once

// The sign-in door's commands: `session`, `restore_session`, `sign_in`,
// `renew_if_due`, `sign_out` and `normalize_login`. The session is a library
// below the command table, so they are written here.

#include "desktop/src/ipc/dispatch.hpp"

namespace zev::app {

// The six session commands' bodies, reading the `SessionService` from the
// application state.
void register_session_bodies(ipc::Registry& registry);

}  // namespace zev::app
