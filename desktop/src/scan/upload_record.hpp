#pragma once

// The scan directory's view of a job's upload record: whether it keeps or
// holds the job's files, and the frames it knows, read from "upload.jsonl".

#include "desktop/src/scan/disk.hpp"

namespace zev::scan {

class UploadRecordOnDisk final : public UploadRecord {
public:
    // Held (unreadable or in progress), or left work beyond what was let go
    // and what `baseline` warned of.
    std::optional<Kept> keeps(const scan_dir::ScanDir& dir, std::optional<UploadLeft> baseline) const override;
    bool holds(const scan_dir::ScanDir& dir) const override;
    // Every frame the record names, in byte order; the read's error when it will not read.
    DiskResult<std::vector<std::string>> frame_ids(const scan_dir::ScanDir& dir) const override;
};

}  // namespace zev::scan
