#pragma once

// Encoding a picture as the images are written: JPEG (TurboJPEG) or RGBA PNG
// (libpng).

#include <cstdint>
#include <vector>

#include "desktop/src/images/image.hpp"

namespace zev::images {

// JPEG at `quality` with 4:2:0 subsampling, from an RGB or RGBA image (alpha
// ignored).
Result<std::vector<std::uint8_t>> encode(const Decoded& image, int quality);

// An 8-bit RGBA PNG (colour type 6, no interlace) of an RGBA image.
Result<std::vector<std::uint8_t>> encode_png(const Decoded& image);

}  // namespace zev::images
