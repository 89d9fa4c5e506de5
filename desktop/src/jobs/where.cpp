/*
 * Joins fixed folder names onto one root; journal_root then extends the journals path.
 */
#include "desktop/src/jobs/where.hpp"

#include <string>

#include "directory/device/device.hpp"

namespace zev::jobs {

Where Where::under(const std::filesystem::path& root) {
    // The values are positional and must follow the member order of Where.
    return Where{root / "Rosters", root / "Journals", root / "Jobs", root / "Scans", root / "Usage"};
}

std::filesystem::path Where::journal_root(std::span<const std::uint8_t, 33> key) const {
    // The URL-safe alphabet has no slash, so the name stays one path component.
    const std::string name = "p256." + device::base64url(key);
    return journals / name;
}

}  // namespace zev::jobs
