#pragma once

// The written images of the `thumbs/` folder: writing one so that a reader
// never finds it half written under its name, and reading one back only
// when it is whole.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "desktop/src/images/image.hpp"

namespace zev::images {

// Writes through a ".writing-XXXXXX" temporary in the target's directory and a
// rename over the target, without syncs (the images can be made again): readers
// see the old complete file or the new one, or after a crash possibly an empty
// or cut one, which `cached` refuses. The directory must exist. A target
// without a directory part or file name is Io "no directory"; any other
// failure is Io with the system's description and leaves no temporary behind.
Result<void> write_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// A written image's bytes when it is whole: not empty, a PNG ending in its
// IEND chunk or a JPEG ending in EOI whose header decodes. None otherwise
// (missing, unreadable, empty or cut short), and the caller makes it again.
std::optional<std::vector<std::uint8_t>> cached(const std::filesystem::path& path);

}  // namespace zev::images
