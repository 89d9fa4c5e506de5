#pragma once

// The scan's rows as camera-clock calibration reads them. The scan run marks
// its calibration candidates from these; the calibration module works the
// job's calibration out from them.

#include "core/clock/photos.hpp"
#include "desktop/src/scan/photo_row.hpp"

namespace zev::scan {

// Every row, with its shot reading where the metadata read and its code
// state (pending and not-a-candidate both untried).
clock::Photos calibration_photos(const Index& rows);

}  // namespace zev::scan
