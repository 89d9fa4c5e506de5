#pragma once

// What the page is told about a job's scan, from the scan directory alone
// and without writing anything: where the scan stands, every camera body
// with its photo count, the photos that yielded no reading, what the last
// walk passed over, and whether a cancel can end the scan and what it would
// take off. Never fails: what will not read is drawn as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/steps.hpp"

namespace zev::scan {

struct ScanStateDto {
    std::optional<std::string> folder;
    ScanPhaseDto state;
    std::vector<BodyCountDto> bodies;
    std::vector<UnreadableDto> unreadable;
    std::uint32_t skipped_backups = 0;
    std::uint32_t skipped_other = 0;
    std::uint32_t unreadable_dirs = 0;
    std::uint32_t tiles_from_full_decode = 0;
    bool kept = false;
    bool cancelable = false;
    std::uint32_t cancel_takes_off = 0;
    friend bool operator==(const ScanStateDto&, const ScanStateDto&) = default;
};

json::Out write_json(const ScanStateDto& state);

// `scanning`: the caller found the slot held by a scan of this job.
ScanStateDto state_of(const ScanDir& dir, bool scanning);

}  // namespace zev::scan
