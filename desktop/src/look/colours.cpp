#include "desktop/src/look/colours.hpp"

#include "desktop/src/ipc/contract.hpp"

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
    using K = contract::Swatch;
    contract::Object<K> out;
    out[K::accent] = s.accent;
    out[K::accentInk] = s.accent_ink;
    out[K::selection] = s.selection;
    out[K::selectionInk] = s.selection_ink;
    out[K::textHighlight] = s.text_highlight;
    return std::move(out).done();
}

json::Out emphases_json(const Emphases& e) {
    using K = contract::Emphases;
    contract::Object<K> out;
    out[K::key] = swatch_json(e.key);
    out[K::unemphasized] = swatch_json(e.unemphasized);
    return std::move(out).done();
}

}  // namespace

std::string colour_text(double red, double green, double blue) {
    return fmt::format("#{:02x}{:02x}{:02x}", component(red), component(green), component(blue));
}

json::Out to_json(const SystemColors& colors) {
    using K = contract::SystemColors;
    contract::Object<K> out;
    out[K::light] = emphases_json(colors.light);
    out[K::dark] = emphases_json(colors.dark);
    return std::move(out).done();
}

}  // namespace zev::look
