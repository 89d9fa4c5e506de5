#pragma once

// A matched job's folder as a finished scan leaves it, and what the photo
// sheet is asked with for it. Header only: the benchmarks, which do not link
// the test-support library, include it too.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "desktop/src/decisions/sheet.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/tests/support/matched_job.hpp"

namespace zev::decisions::testing {

// The job's scan file (scanned, of `folder`) and its rows written under
// `dir`; whether both were.
inline bool write_scanned(const scan_dir::ScanDir& dir, const std::filesystem::path& folder,
                          const zev::testing::MatchedJob& job) {
    scan::ScanFile file;
    file.folder = folder;
    file.state = scan::Persisted{scan::Persisted::Scanned{77}};
    file.counts.photos = static_cast<std::uint32_t>(job.rows.size());
    const bool written = static_cast<bool>(scan::disk::write_scan_file(dir, file));
    return static_cast<bool>(scan::disk::compact(dir, job.rows)) && written;
}

// The sheet's inputs for job 7 of "ann": subjects keyed "subject:<id>",
// each phone named "Phone of <device>".
inline SheetInputs matched_inputs(const zev::testing::MatchedJob& job, const scan_dir::ScanDir& dir,
                                  const std::filesystem::path& rosters) {
    SheetInputs in;
    in.phones = job.phones;
    in.login = "ann";
    in.job = JobId{7};
    in.dir = dir;
    in.rosters = rosters;
    in.row_key = [](const SubjectRef& ref) -> std::optional<std::string> {
        return "subject:" + std::to_string(std::get<SubjectId>(ref.value).value);
    };
    in.phone_name = [](const DeviceId& device) -> std::optional<std::string> { return "Phone of " + device.text; };
    return in;
}

}  // namespace zev::decisions::testing
