#pragma once

// What the page is told about a job's scan, from the scan directory alone
// and without writing anything: where the scan stands, every camera body
// with its photo count, the photos that yielded no reading, what the last
// walk passed over, and whether a cancel can end the scan and what it would
// take off. Never fails: what will not read is drawn as absent.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/ids.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/steps.hpp"

namespace zev::scan {

using ScanStateDto = wire::ScanStateDto;

// `scanning`: the caller found the slot held by a scan of this job.
ScanStateDto state_of(const scan_dir::ScanDir& dir, bool scanning);
// The same from the job's logical view as the caller read it (an empty one
// when it would not read), so the index is not read twice.
ScanStateDto state_of(const scan_dir::ScanDir& dir, bool scanning, const Logical& logical);
// The same from the index and its visible rows.
ScanStateDto state_of(const scan_dir::ScanDir& dir, bool scanning, const Index& indexed, const Index& shown);

// One job's scan counts in the diagnostics report.
using ScanCountsDto = wire::ScanCountsDto;

// How long a job was looked over before its first commit (the photo write
// ledger's answer), or none.
using ReviewMs = std::function<std::optional<std::int64_t>(const scan_dir::ScanDir& dir)>;

// A scan folder entry's job: a valid UTF-8 name that is a whole signed 64-bit
// decimal number (an optional sign, then digits only).
std::optional<std::int64_t> job_number(std::string_view name);

// The counts of every job under a login's scan folder that has a scan file,
// in ascending job order. Entries whose names are not signed 64-bit decimal
// numbers are passed over.
std::vector<ScanCountsDto> scan_counts(const std::filesystem::path& login_scans, const ReviewMs& review_ms);

// The files of the given photos that a scan indexed (hidden ones included),
// in the order asked; ids not indexed or without a file are left out.
std::vector<std::filesystem::path> originals(const scan_dir::ScanDir& dir, const std::vector<std::string>& ids);

}  // namespace zev::scan
