#pragma once

// The retention pass's view of the scan directories: the job's upload record
// asked whether it keeps the job, and the scan directory's regenerable files
// cleared, both through the scan directory's own operations.

#include "desktop/src/scan/disk.hpp"
#include "store/retention/neighbours.hpp"

namespace zev::retention {

class ScanDirectoriesOnDisk final : public store::retention::ScanDirectories {
public:
    explicit ScanDirectoriesOnDisk(const scan::UploadRecord& record) : record_(record) {}
    bool upload_keeps(const std::filesystem::path& scan_directory) const override;
    store::retention::ScanClearing clear_regenerable(const std::filesystem::path& scan_directory) const override;

private:
    const scan::UploadRecord& record_;
};

}  // namespace zev::retention
