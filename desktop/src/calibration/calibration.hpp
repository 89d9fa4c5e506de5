#pragma once

// The scan directory's side of camera-clock calibration: the photo rows,
// calibration inputs and screen lines turned into what calibration reads,
// and the calibration records written for the page with each photo's image
// addresses under the job.

#include <span>
#include <string>
#include <vector>

#include "core/clock/calibration_input.hpp"
#include "core/clock/candidates.hpp"
#include "core/clock/phones.hpp"
#include "core/clock/view.hpp"
#include "core/domain/ids.hpp"
#include "desktop/src/scan/calibration_photos.hpp"
#include "desktop/src/scan/operator_lines.hpp"
#include "desktop/src/scan/photo_row.hpp"

namespace zev::calibration {

std::vector<clock::Input> calibration_inputs(std::span<const scan::OperatorInput> lines);
std::vector<clock::KeptScreen> kept_screens(std::span<const scan::ScreenLine> lines);

// The job's calibration from its scan records and phones: the input built,
// calibrated, and the unheard screens.
clock::Calibrated calibrate_rows(const scan::Index& rows, std::span<const scan::OperatorInput> inputs,
                                 std::span<const scan::ScreenLine> screens, const clock::Phones& phones);

// A photo's tile and thumbnail addresses in the `zev-thumb` scheme form;
// empty addresses for an id without a row.
clock::AddressOf addresses_in(JobId job, const scan::Index& rows);

// {"id","tile","thumbnail","body","model","shotAtMs"} of a row with a shot
// reading.
json::Out photo_ref_json(JobId job, const scan::PhotoRow& row);

}  // namespace zev::calibration
