#pragma once

// The kind of a photo file, which selects how its metadata, preview and
// code fields are read. JSON form: "jpeg", "png", "tiff", "cr3".

#include <cstdint>

namespace zev::photo {

enum class Container : std::uint8_t { jpeg, png, tiff, cr3 };

}  // namespace zev::photo
