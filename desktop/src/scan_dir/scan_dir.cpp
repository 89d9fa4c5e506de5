#include "desktop/src/scan_dir/scan_dir.hpp"

#include <string>

#include "store/fs/paths.hpp"

namespace zev::scan {

std::optional<ScanDir> ScanDir::of(const std::filesystem::path& scans, std::string_view login, JobId job) {
    if (!fs::is_safe_component(login)) return std::nullopt;
    return ScanDir(scans / std::string(login) / std::to_string(job.value));
}

}  // namespace zev::scan
