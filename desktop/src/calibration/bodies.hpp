#pragma once

// The calibration sheet's commands: `calibration_candidates`,
// `try_photo_as_calibration`, `read_calibration_by_eye`,
// `designate_calibration_photo`, `dismiss_screen` and
// `set_calibration_photos`, each over the job's scans.

#include "core/domain/ids.hpp"
#include "desktop/src/calibration/commands.hpp"
#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/scan/scans.hpp"

namespace zev::calibration {

// What the commands work over, kept by the application for the life of the
// process.
class CalibrationWork {
public:
    virtual ~CalibrationWork() = default;
    virtual scan::Scans& calibration_scans() = 0;
    // What every command on `job` gathers: the signed-in login and the job's
    // phones as the journals beside this machine's own tell, read only when
    // the command needs them.
    virtual calibration::CalibrationCall calibration_call(JobId job) = 0;
};

void register_bodies(ipc::Registry& registry, ipc::Reach<CalibrationWork> reach);

}  // namespace zev::calibration
