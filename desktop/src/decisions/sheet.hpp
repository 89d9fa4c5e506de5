#pragma once

// The photo sheet: everything a job's photo page draws in one read (where
// the scan stands, every photo with what matching made of it, and the
// calibration section), built afresh from the scan directory's records and
// the inputs the command gathered. Only reads; never fails: a record that
// will not read degrades the sheet.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock/phones.hpp"
#include "core/clock/view.hpp"
#include "core/domain/ids.hpp"
#include "core/match/matching.hpp"
#include "core/match/photos_view.hpp"
#include "desktop/src/decisions/moves.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/decisions/hidden.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/scan/state.hpp"
#include "desktop/src/photo/tag.hpp"

namespace zev::decisions {

struct PhotoSheet {
    scan::ScanStateDto state;
    ::zev::matching::PhotosView photos;
    clock::CalibrationView calibration;
    // The tile and thumbnail addresses of every indexed photo, ascending id
    // (bytes), each once, for the calibration section's photo references.
    std::vector<std::pair<std::string, clock::ImageAddresses>> addresses;

    // The sheet of a job with nothing: no folder, no photos, no phones.
    static PhotoSheet empty();
};

// {"state","photos","calibration"}; taken by value, so a sheet made for
// its reply is moved into it rather than copied.
json::Out write_json(PhotoSheet sheet);
// `json::write_compact(write_json(sheet))`, its photos written one by one.
std::string write_text(PhotoSheet sheet);

// What the command gathers for the sheet's body.
struct SheetInputs {
    clock::Phones phones;
    photo::TagInputs tags;                     // the prefix "CODE=" and no key when the key cannot be reached
    const photo::TagCaches* caches = nullptr;  // none: the job's codes are not opened
    ::zev::matching::PhoneNames phone_name;    // from the colleague directory
    ::zev::matching::RowKeys row_key;          // empty while the subjects page is closed
    std::optional<::zev::matching::OpenList> open_list;
    std::string login;
    JobId job;
    std::optional<scan_dir::ScanDir> dir;
    std::filesystem::path rosters;
    bool scanning = false;
    bool rereading = false;
};

struct SheetBody {
    PhotoSheet sheet;
    bool hidden_fault = false;  // no photos drawn because the record of hidden photos will not read
};

SheetBody sheet_body(const SheetInputs& inputs);

// The photo sheet command's blocking part; never refuses. `login` none
// (nobody signed in): the empty sheet, nothing read. Otherwise the scan
// directory, the scanning flag and the re-reading flag come from the
// registry; the hidden-record fault is noted; a body that does not complete
// answers the empty sheet.
PhotoSheet photo_sheet(scan::Scans& scans, const std::optional<std::string>& login, SheetInputs inputs);
// `write_text(photo_sheet(scans, login, inputs))`, each photo written as it
// is drawn rather than first held in the sheet.
std::string photo_sheet_text(scan::Scans& scans, const std::optional<std::string>& login, SheetInputs inputs);

// ---- The adapter from the scan's records to matching and the view ----

// How a row's stored tag stands for the view.
::zev::matching::TagStanding view_standing(const photo::TagState& tag, const photo::Tagging& tagging);

// The view's rows from the logical index's visible rows, ascending id.
std::vector<::zev::matching::ViewPhoto> view_photos(JobId job, const scan::Logical& logical,
                                                    const photo::Tagging& tagging);

// Where each drawn photo is filed, as the sheet draws it: whom the matcher
// files it under, the group its log files it under, and whom it stands under
// with the operator's decisions.
std::map<std::string, Filed> filed_view(JobId job, const scan::Logical& logical, const clock::Phones& phones,
                                        const clock::Calibrated& calibrated, const photo::Tagging& tagging,
                                        const std::vector<scan::Decision>& decisions);

}  // namespace zev::decisions
