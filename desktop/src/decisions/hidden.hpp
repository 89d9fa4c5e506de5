#pragma once

// Hiding photos of a job and showing them again. A hidden photo stays in its
// folder and in the scan's index but leaves the job's logical view. Hiding
// appends lines to `hidden.jsonl` (the last line for a photo wins); nothing
// else changes. Hides hold the registry's hides lock and refuse while the
// job slot is held for the job.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/domain/ids.hpp"
#include "desktop/src/scan/run.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/scan/steps.hpp"

namespace zev::decisions {

struct HideRefusal {
    enum class Word : std::uint8_t {
        no_login,
        no_folder,
        no_such_photo,
        could_not_be_read,
        could_not_be_kept,
        slot_held,
        uploading,
    };
    Word word = Word::no_folder;
    std::string photo;                                  // no_such_photo
    std::string why;                                    // could_not_be_kept
    scan::SlotHolder by = scan::SlotHolder::this_scan;  // slot_held
    static HideRefusal of(Word word) { return HideRefusal{word, {}, {}, scan::SlotHolder::this_scan}; }
    friend bool operator==(const HideRefusal&, const HideRefusal&) = default;
};

// "done" with the count of distinct photos, or refused.
struct Hid {
    std::variant<std::uint32_t, HideRefusal> value;
    friend bool operator==(const Hid&, const Hid&) = default;
};
wire::Hid to_wire(const Hid& hid);
json::Out write_json(const Hid& hid);

// Checks every named photo against the shown rows (hiding) or the hidden
// rows (showing again); the first that is not one refuses and nothing is
// written. Otherwise one line per distinct photo, in byte order, in one append.
Hid mark_hidden(const scan_dir::ScanDir& dir, const std::vector<std::string>& photos, bool hidden, std::int64_t now_ms);

// `hide_photos` (hidden true) and `unhide_photos` (false).
Hid mark(scan::Scans& scans, const std::optional<std::string>& login, JobId job, const std::vector<std::string>& photos,
         bool hidden, std::int64_t now_ms, const scan::JobRecords& records);

using HiddenPhotosDto = wire::HiddenPhotosDto;

// The hidden photos in shutter order (same instant: by id), and those
// without a reading by id. Empty when nobody is signed in or the view cannot
// be built.
HiddenPhotosDto hidden_photos(scan::Scans& scans, const std::optional<std::string>& login, JobId job);

// How many of the named photos (each occurrence counted) the job's upload
// record holds on the platform or has tried to send; 0 with nobody signed in
// or when the record will not read.
std::uint32_t photos_on_provider(scan::Scans& scans, const std::optional<std::string>& login, JobId job,
                                 const std::vector<std::string>& photos);

inline constexpr std::string_view hidden_record_fault =
    "the record of hidden photos in this job's scan directory will not read, so the job draws no photos and its "
    "photos are not written or uploaded";

}  // namespace zev::decisions
