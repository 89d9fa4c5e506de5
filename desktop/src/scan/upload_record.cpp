/*
 * Answers the scan side's questions about a job's upload record by handing the directory's path to
 * the upload ledger and translating its results and errors into this side's types. Nothing is kept
 * between calls, so each one asks the ledger anew.
 */
#include "desktop/src/scan/upload_record.hpp"

#include <algorithm>
#include <limits>

#include "desktop/src/upload_record/upload_ledger.hpp"

namespace zev::scan {

using scan_dir::ScanDir;

namespace {

// Clamps where a plain cast would wrap: 4,294,967,296 items would become 0 and read as no work
// left.
std::uint32_t saturated(std::uint64_t n) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::optional<Kept> UploadRecordOnDisk::keeps(const ScanDir& dir, std::optional<UploadLeft> baseline) const {
    std::optional<upload::ledger::Left> warned;
    if (baseline) warned = upload::ledger::Left{baseline->to_fix, baseline->failed};
    auto kept = upload::ledger::keeps(dir.path(), warned);
    if (!kept) return std::nullopt;
    // A hold is reported without counts, and any hold but `unreadable` counts as under way.
    if (const upload::ledger::Hold* h = std::get_if<upload::ledger::Hold>(&*kept))
        return Kept{*h == upload::ledger::Hold::unreadable ? Kept::Why::unreadable : Kept::Why::under_way, {}};
    const upload::ledger::Left& left = std::get<upload::ledger::Left>(*kept);
    return Kept{Kept::Why::left_work, UploadLeft{saturated(left.to_fix), saturated(left.failed)}};
}

bool UploadRecordOnDisk::holds(const ScanDir& dir) const { return upload::ledger::hold(dir.path()).has_value(); }

DiskResult<std::vector<std::string>> UploadRecordOnDisk::frame_ids(const ScanDir& dir) const {
    auto record = upload::ledger::UploadLedger::of(dir.path())->read();
    if (!record) {
        // Invalid data passes on only its message; `io_error()` is asked for once that kind is
        // ruled out.
        if (record.error().kind() == upload::ledger::LedgerError::Kind::invalid_data)
            return std::unexpected(DiskError::invalid_data(record.error().message()));
        return std::unexpected(DiskError::from(record.error().io_error()));
    }
    std::vector<std::string> out;
    out.reserve(record->frames.size());
    // Nothing is sorted here: the promised byte order rests on how `frames` iterates.
    for (const auto& [frame, unused] : record->frames) out.push_back(frame);
    return out;
}

}  // namespace zev::scan
