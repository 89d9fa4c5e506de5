/*
 * Both methods take the path afresh and remember nothing between calls; the work here is turning
 * the erase's variant outcome into a flat kind, with text only for a failure.
 */
#include "desktop/src/retention/scan_directories.hpp"

namespace zev::retention {

using store::retention::ScanClearing;

bool ScanDirectoriesOnDisk::upload_keeps(const std::filesystem::path& scan_directory) const {
    return record_.keeps(scan_dir::ScanDir::at(scan_directory), std::nullopt).has_value();
}

ScanClearing ScanDirectoriesOnDisk::clear_regenerable(const std::filesystem::path& scan_directory) const {
    const scan::Erased erased =
        scan::disk::clear_regenerable(scan_dir::ScanDir::at(scan_directory), std::nullopt, record_, now_ms_);
    if (std::holds_alternative<scan::Erased::Removed>(erased.value))
        return ScanClearing{ScanClearing::Kind::cleared, {}};
    if (std::holds_alternative<scan::Erased::Absent>(erased.value))
        return ScanClearing{ScanClearing::Kind::nothing_to_clear, {}};
    if (const auto* failed = std::get_if<scan::Erased::Failed>(&erased.value))
        return ScanClearing{ScanClearing::Kind::failed, failed->text};
    // Reached by every alternative not tested above, so one added to `Erased` would be reported as
    // kept until it gets its own branch.
    return ScanClearing{ScanClearing::Kind::kept, {}};
}

}  // namespace zev::retention
