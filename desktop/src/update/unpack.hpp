#pragma once

// Unpacking a downloaded bundle over the installed program.

#include <filesystem>
#include <string_view>

#include "desktop/src/update/host.hpp"

namespace zev::update {

// Puts the archive's entry named `name` at its top in place of `program`,
// through `temporary`, with the store's atomic write: written and synced
// beside the program, renamed over it once the rest of the archive has read
// whole, the folder synced after. False when the archive does not read whole,
// holds no such regular file, or any step of the write failed; a failure
// before the rename leaves the old program as it was.
bool unpack_over(const Bundle& bundle, std::string_view name, const std::filesystem::path& program,
                 const std::filesystem::path& temporary);

}  // namespace zev::update
