/*
 * Writes three colour components as one stylesheet text; 0.2 becomes 51 and is written "33".
 */
#include "desktop/src/look/colours.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace zev::look {
namespace {

int component(double v) {
    // Tested first: clamp passes a not-a-number through, and converting that to int is undefined.
    if (std::isnan(v)) return 0;
    const double held = std::clamp(v, 0.0, 1.0);
    return std::min(255, static_cast<int>(std::round(held * 255.0)));
}

}  // namespace

std::string colour_text(double red, double green, double blue) {
    return fmt::format("#{:02x}{:02x}{:02x}", component(red), component(green), component(blue));
}

}  // namespace zev::look
