#include "desktop/src/look/colours.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace zev::look {
namespace {

int component(double v) {
    if (std::isnan(v)) return 0;
    const double held = std::clamp(v, 0.0, 1.0);
    return std::min(255, static_cast<int>(std::round(held * 255.0)));
}

json::Out swatch_json(const Swatch& s) {
    json::Out out = json::Out::object();
    out["accent"] = s.accent;
    out["accentInk"] = s.accent_ink;
    out["selection"] = s.selection;
    out["selectionInk"] = s.selection_ink;
    out["textHighlight"] = s.text_highlight;
    return out;
}

json::Out emphases_json(const Emphases& e) {
    json::Out out = json::Out::object();
    out["key"] = swatch_json(e.key);
    out["unemphasized"] = swatch_json(e.unemphasized);
    return out;
}

}  // namespace

std::string colour_text(double red, double green, double blue) {
    return fmt::format("#{:02x}{:02x}{:02x}", component(red), component(green), component(blue));
}

json::Out to_json(const SystemColors& colors) {
    json::Out out = json::Out::object();
    out["light"] = emphases_json(colors.light);
    out["dark"] = emphases_json(colors.dark);
    return out;
}

}  // namespace zev::look
