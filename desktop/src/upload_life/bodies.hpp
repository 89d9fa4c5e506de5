#pragma once

// The upload lifecycle's IPC commands: `retry_uploads` (reads the registered
// `Lifecycle`), `keep_awake` and `choose_keep_awake` (read the registered
// `Activity`) and `has_lid`.

#include <filesystem>
#include <functional>
#include <optional>

#include "desktop/src/ipc/dispatch.hpp"

namespace zev::upload::life {

// `data_dir` resolves the application's local data directory (none when it
// cannot be resolved); the default reads XDG_DATA_HOME and HOME.
void register_bodies(ipc::Registry& registry, std::function<std::optional<std::filesystem::path>()> data_dir = {});

}  // namespace zev::upload::life
