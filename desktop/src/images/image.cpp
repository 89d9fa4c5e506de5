/*
 * Gives the byte size of a pixel format and the stored text of a ThumbError.
 */
#include "desktop/src/images/image.hpp"

#include <turbojpeg.h>

#include "core/text/quote.hpp"

namespace zev::images {

std::uint32_t bytes_per_pixel(std::uint32_t format) {
    // Keeps an unknown number from reading past TurboJPEG's table; it counts as three bytes, like
    // RGB.
    if (format >= TJ_NUMPF) return 3;
    return static_cast<std::uint32_t>(tjPixelSize[format]);
}

std::string ThumbError::debug_text() const {
    if (const auto* e = std::get_if<Undecodable>(&arm))
        return "Undecodable(" + text::quote::quoted(e->text, text::quote::Style::debug) + ")";
    if (const auto* e = std::get_if<Io>(&arm))
        return "Io(" + text::quote::quoted(e->text, text::quote::Style::debug) + ")";
    return "TooLarge";
}

}  // namespace zev::images
