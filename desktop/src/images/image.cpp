#include "desktop/src/images/image.hpp"

#include <turbojpeg.h>

#include "core/support/debug_text.hpp"

namespace zev::images {

std::uint32_t bytes_per_pixel(std::uint32_t format) {
    if (format >= TJ_NUMPF) return 3;
    return static_cast<std::uint32_t>(tjPixelSize[format]);
}

std::string ThumbError::debug_text() const {
    if (const auto* e = std::get_if<Undecodable>(&arm)) return "Undecodable(" + debug_quoted(e->text) + ")";
    if (const auto* e = std::get_if<Io>(&arm)) return "Io(" + debug_quoted(e->text) + ")";
    return "TooLarge";
}

}  // namespace zev::images
