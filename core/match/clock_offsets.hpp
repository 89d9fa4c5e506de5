#pragma once

// What the matcher takes from camera-clock calibration: every body's offset
// segments against the phone it was measured on, and the photos that are
// pictures of a phone's clock screen rather than of a subject. These are
// calibration's own records; the matcher reads `from_ms`, `offset_ms`,
// `photos` of a segment, the body's phone, and `screen_photos`.

#include "core/clock/calibrate.hpp"

namespace zev::matching {

using OffsetSegment = clock::OffsetSegment;
using BodyCalibration = clock::BodyCalibration;
using Calibration = clock::Calibration;

}  // namespace zev::matching
