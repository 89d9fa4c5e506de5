#pragma once

// System symbols for the page: the closed list of names the page draws (read
// out of the page's own symbol component), the answer record, the ink box
// the page centres a glyph on, and the argument range the drawing accepts.
// The drawing itself is the window shell's (GTK's icon theme).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/types.hpp"

namespace zev::look {

// The ink box, and the picture with it: `url` is "data:image/png;base64,...".
using Ink = wire::SymbolInk;
using Symbol = wire::Symbol;

// Whether a drawing is asked within range: 1 <= point size <= 256 and
// 0 < scale <= 4; a value that is not a number is out.
bool drawable(double point_size, double scale);

// The font weight value the page's CSS weight maps to (-0.8 .. 0.62).
double font_weight_value(std::uint16_t css_weight);

// The smallest inclusive box of pixels whose alpha is at least one half, in
// 8-bit RGBA rows of `stride` bytes (alpha last). No inked pixel, or an empty
// image: the whole image (0 for a side of length 0).
Ink ink_of(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::size_t stride);

// Device pixels per CSS pixel: pixel width over the width in points, rounded
// half away from zero, at least 1.
double pixel_scale_of(std::uint32_t pixels_wide, double points_wide);

// The names between "export const SYMBOLS = [" and "] as const", one
// `"name",` per line; comments and empty lines skipped. The error sentence
// names the first line that is none of these.
std::expected<std::vector<std::string>, std::string> names_in(std::string_view source);

// The freedesktop icon that stands for a symbol on this desktop, or empty.
std::string_view icon_for(std::string_view symbol_name);

}  // namespace zev::look
