#pragma once

// Reading the photo its images are made from: the whole file in one pass,
// into a buffer a worker keeps from one photo to the next, so that a photo
// costs neither a fresh allocation nor clearing it before the read fills it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "desktop/src/images/image.hpp"
#include "store/fs/buffer.hpp"

namespace zev::images {

// Bytes of one photo, filled whole by each read.
using PhotoBuffer = fs::Buffer;

// The calling thread's own buffer, kept for as long as the thread runs.
PhotoBuffer& worker_buffer();

// Reads the whole file with pread (never mapped: another program may cut it
// short) into `into`, sized from the open file's length: Io with the
// system's description when it will not open or read, Io "failed to fill
// whole buffer" when it ends early. The bytes stay valid until `into` is
// next written.
Result<std::span<const std::uint8_t>> read_photo(const std::filesystem::path& path, PhotoBuffer& into);

}  // namespace zev::images
