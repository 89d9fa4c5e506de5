#pragma once

// What the matcher takes from camera-clock calibration: every body's offset
// segments against the phone it was measured on, and the photos that are
// pictures of a phone's clock screen rather than of a subject. Calibration
// itself is worked out elsewhere; this is the shape it hands over.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/ids.hpp"

namespace zev::matching {

// One stretch of a body's clock: from `from_ms` (camera clock) on, phone
// instant = shutter instant + `offset_ms`. No offset: the stretch could not be
// measured.
struct OffsetSegment {
    std::int64_t from_ms = 0;
    std::optional<std::int64_t> offset_ms;
    std::vector<std::string> screens;  // photo ids of the clock screens it was measured from
    friend bool operator==(const OffsetSegment&, const OffsetSegment&) = default;
};

struct BodyCalibration {
    BodyKey body;
    DeviceId device;                      // the phone the body was measured against
    std::vector<OffsetSegment> segments;  // ascending by `from_ms`
    friend bool operator==(const BodyCalibration&, const BodyCalibration&) = default;
};

struct Calibration {
    std::vector<BodyCalibration> bodies;
    std::vector<std::string> calibration_photos;  // ascending by bytes, each once

    // One partition per phone some body was measured against, ascending by
    // device; each partition's bodies ascending, each once.
    std::vector<Partition> partitions() const;
    // Whether `photo` is a clock-screen photo (binary search).
    bool is_calibration_photo(std::string_view photo) const;
    friend bool operator==(const Calibration&, const Calibration&) = default;
};

}  // namespace zev::matching
