#pragma once

// Turning and resampling a decoded picture.

#include <cstdint>

#include "desktop/src/images/image.hpp"

namespace zev::images {

// Applies an EXIF orientation (2 to 8; any other value changes nothing). The
// output is h x w for 5 to 8; the pixel format stays.
Decoded orient(const Decoded& image, std::uint8_t orientation);

// Box-resamples to out_width x out_height (each output pixel the rounded mean
// of the source pixels it covers).
Decoded resample(const Decoded& image, std::uint32_t out_width, std::uint32_t out_height);

}  // namespace zev::images
