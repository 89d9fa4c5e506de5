#pragma once

// The command bodies this build has. Every other command of the table
// answers that it is not available.

#include "desktop/src/ipc/dispatch.hpp"

namespace zev::ipc {

Bodies built_bodies();

}  // namespace zev::ipc
