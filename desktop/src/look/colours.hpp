#pragma once

// The selection colours of the desktop's theme, under its light and dark
// looks and for a window in front or not, as "#rrggbb" texts for the page's
// stylesheet. Read by the window shell (GTK); written here.

#include <string>

#include "core/json/strict.hpp"

namespace zev::look {

struct Swatch {
    std::string accent;
    std::string accent_ink;
    std::string selection;
    std::string selection_ink;
    std::string text_highlight;
};

struct Emphases {
    Swatch key;
    Swatch unemphasized;
};

struct SystemColors {
    Emphases light;
    Emphases dark;
};

// "#" and two lower-case hexadecimal digits per component: each held to
// 0..1 (not a number: 0), times 255, rounded half away from zero.
std::string colour_text(double red, double green, double blue);

json::Out to_json(const SystemColors& colors);

}  // namespace zev::look
