#pragma once

// A data directory whose welcome was already continued: window tests about
// other screens start on the door, not behind the first launch's welcome.

#include <filesystem>
#include <fstream>

namespace zev::shell::testing {

inline void welcome_seen(const std::filesystem::path& data_home) {
    const auto dir = data_home / "app.zev.desktop";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "WelcomeSeen").flush();
}

}  // namespace zev::shell::testing
