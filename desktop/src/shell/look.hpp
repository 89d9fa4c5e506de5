#pragma once

// The commands that read the desktop itself through GTK: the theme's
// selection colours, system symbols drawn from the icon theme, and Quick Look's asks (the page's own viewer
// stands in for the system panel: the back end orders the asks and says
// whether it is up). GTK is touched on the main thread only.

#include <functional>
#include <optional>
#include <string>

#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/look/colours.hpp"
#include "desktop/src/look/symbols.hpp"

namespace zev::shell {

struct LookNeeds {
    // Runs a job on the main thread's event loop, from any thread.
    std::function<void(std::function<void()>)> post;
    // Whether the window labelled so is the active one; main thread only.
    std::function<bool(const std::string& label)> in_front;
};

void register_look_bodies(ipc::Registry& registry, LookNeeds needs);

// Main thread only. The theme's selection colours under its light and dark
// variants; nothing where the theme names any of them not.
std::optional<look::SystemColors> read_system_colors();

// Main thread only. The symbol named so from the icon theme at the point
// size and display scale, as a PNG; nothing where out of range or unknown.
std::optional<look::Symbol> draw_symbol(const std::string& name, double point_size, std::uint16_t weight, double scale);

}  // namespace zev::shell
