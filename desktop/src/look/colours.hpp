#pragma once

// The selection colours of the desktop's theme, under its light and dark
// looks and for a window in front or not, as "#rrggbb" texts for the page's
// stylesheet. Read by the window shell (GTK) and handed to the page as they are.

#include <string>

#include "wire/types.hpp"

namespace zev::look {

using Swatch = wire::Swatch;
using Emphases = wire::Emphases;
using SystemColors = wire::SystemColors;

// "#" and two lower-case hexadecimal digits per component: each held to
// 0..1 (not a number: 0), times 255, rounded half away from zero.
std::string colour_text(double red, double green, double blue);

}  // namespace zev::look
