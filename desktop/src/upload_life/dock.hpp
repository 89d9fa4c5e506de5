#pragma once

// The upload progress on the desktop's launcher (the Dock's counterpart):
// docks and task bars that follow the LauncherEntry protocol on the session
// bus show it on the application's icon. Elsewhere nothing is shown, and
// that is not an error.

#include <cstdint>
#include <optional>

#include "desktop/src/upload_life/platform.hpp"

namespace zev::upload::life {

// The desktop entry the launcher knows the application by.
inline constexpr std::string_view launcher_entry = "application://app.zev.desktop.desktop";

// Shows `percent` (whole percent), or takes the progress away when none.
// False when the session bus cannot be reached or the signal not sent.
bool show_progress(std::optional<std::uint64_t> percent);

// Draws what `platform` has pending and records what was drawn; a failed
// draw stays pending.
void draw_the_dock(Platform& platform);

}  // namespace zev::upload::life
