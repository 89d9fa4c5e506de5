#include "desktop/src/scan/upload_record.hpp"

#include <algorithm>
#include <limits>

#include "desktop/src/upload/record/upload_ledger.hpp"

namespace zev::upload::ledger {

namespace {

std::uint32_t saturated(std::uint64_t n) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::optional<scan::Kept> UploadRecordOnDisk::keeps(const scan::ScanDir& dir,
                                                    std::optional<scan::UploadLeft> baseline) const {
    std::optional<Left> warned;
    if (baseline) warned = Left{baseline->to_fix, baseline->failed};
    auto kept = ledger::keeps(dir.path(), warned);
    if (!kept) return std::nullopt;
    if (const Hold* h = std::get_if<Hold>(&*kept))
        return scan::Kept{*h == Hold::unreadable ? scan::Kept::Why::unreadable : scan::Kept::Why::under_way, {}};
    const Left& left = std::get<Left>(*kept);
    return scan::Kept{scan::Kept::Why::left_work, scan::UploadLeft{saturated(left.to_fix), saturated(left.failed)}};
}

bool UploadRecordOnDisk::holds(const scan::ScanDir& dir) const { return ledger::hold(dir.path()).has_value(); }

scan::DiskResult<std::vector<std::string>> UploadRecordOnDisk::frame_ids(const scan::ScanDir& dir) const {
    auto record = UploadLedger::of(dir.path())->read();
    if (!record) {
        if (record.error().kind() == LedgerError::Kind::invalid_data)
            return std::unexpected(scan::DiskError::invalid_data(record.error().message()));
        return std::unexpected(scan::DiskError::from(record.error().io_error()));
    }
    std::vector<std::string> out;
    out.reserve(record->frames.size());
    for (const auto& [frame, unused] : record->frames) out.push_back(frame);
    return out;
}

}  // namespace zev::upload::ledger
