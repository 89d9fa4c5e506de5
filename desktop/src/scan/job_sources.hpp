#pragma once

// What the matcher is handed of a job: every scanned photo with its reading,
// whether it is hidden and carries a code, the phones' journals, the camera
// clocks' calibration, the calibration photos and the codes read from the
// visible photos.

#include <set>
#include <string>

#include "core/clock/calibration_input.hpp"
#include "core/clock/phones.hpp"
#include "core/domain/ids.hpp"
#include "core/match/matching.hpp"
#include "desktop/src/photo/tag.hpp"
#include "desktop/src/scan/disk.hpp"

namespace zev::scan {

// The matcher's material from the logical index. Borrows `phones` and
// `calibrated`.
matching::JobSources job_sources(JobId job, const Logical& logical, const clock::Phones& phones,
                                 const clock::Calibrated& calibrated, const photo::Tagging& tagging);
// The same from the index, its visible rows and its hidden photos as the
// caller holds them.
matching::JobSources job_sources(JobId job, const Index& index, const Index& visible,
                                 const std::set<std::string>& hidden_ids, const clock::Phones& phones,
                                 const clock::Calibrated& calibrated, const photo::Tagging& tagging);

}  // namespace zev::scan
