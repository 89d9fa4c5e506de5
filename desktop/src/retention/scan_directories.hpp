#pragma once

// The retention pass's view of the scan directories: the job's upload record
// asked whether it keeps the job, and the scan directory's regenerable files
// cleared, both through the scan directory's own operations.

#include "desktop/src/scan/disk.hpp"
#include "store/retention/neighbours.hpp"

namespace zev::retention {

class ScanDirectoriesOnDisk final : public store::retention::ScanDirectories {
public:
    // `now_ms`: the pass's instant, which names what is erased aside.
    ScanDirectoriesOnDisk(const scan::UploadRecord& record, std::int64_t now_ms) : record_(record), now_ms_(now_ms) {}
    bool upload_keeps(const std::filesystem::path& scan_directory) const override;
    store::retention::ScanClearing clear_regenerable(const std::filesystem::path& scan_directory) const override;

private:
    const scan::UploadRecord& record_;
    std::int64_t now_ms_;
};

}  // namespace zev::retention
