#pragma once

// Camera-clock calibration: from photographs of phones' clock screens, each
// camera body's offset against the one phone it was calibrated with, in
// segments over camera time. A phone's passes (calibration marks) group the
// readings; the readings of a pass are intersected; the phone's clock
// samples reveal steps of its wall clock, which split the offsets into
// segments. Pure and deterministic; every instant sum saturates.
//
// An offset is the phone's UTC instant minus the camera's time: phone
// instant p is camera time p - offset.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/clock/clock.hpp"
#include "core/domain/ids.hpp"

namespace zev::clock {

// One reading of a phone clock in a body's photo: at camera time `shot_ms`
// the phone read somewhere in [shown_ms, shown_ms + max(resolution_ms, 1)).
struct ClockReading {
    std::string photo;
    BodyKey body;
    DeviceId device;
    std::int64_t shot_ms = 0;   // the body's wall time carried as UTC
    std::int64_t shown_ms = 0;  // the phone's UTC instant the screen showed
    std::uint32_t resolution_ms = 1000;
    friend bool operator==(const ClockReading&, const ClockReading&) = default;
};

struct CalibrationInput {
    std::vector<ClockReading> readings;
    std::vector<CalibrationMark> marks;      // every pass of every phone
    std::vector<ClockSample> samples;        // each phone's samples in journal order
    std::vector<std::string> screen_photos;  // screens without a reading, still kept out of matching
    friend bool operator==(const CalibrationInput&, const CalibrationInput&) = default;
};

struct SegmentBasis {
    struct Agreed {
        friend bool operator==(const Agreed&, const Agreed&) = default;
    };
    struct Contradicted {
        friend bool operator==(const Contradicted&, const Contradicted&) = default;
    };
    // The previous offset carried across a phone clock step.
    struct Stepped {
        std::int64_t delta_ms = 0;
        friend bool operator==(const Stepped&, const Stepped&) = default;
    };
    // The phone's clock continuity was lost; no offset until the next pass.
    struct Lost {
        friend bool operator==(const Lost&, const Lost&) = default;
    };
    std::variant<Agreed, Contradicted, Stepped, Lost> value;
    friend bool operator==(const SegmentBasis&, const SegmentBasis&) = default;
};

// A body's offset from camera time `from_ms` on, until the next segment.
struct OffsetSegment {
    std::optional<std::int64_t> offset_ms;  // absent when contradicted or lost
    std::optional<std::int64_t> window_ms;  // width of the agreed interval, at least 1
    SegmentBasis basis;
    std::vector<std::string> photos;  // the pass's readings' photos, ascending; empty when stepped or lost
    std::int64_t from_ms = 0;
    friend bool operator==(const OffsetSegment&, const OffsetSegment&) = default;
};

struct BodyCalibration {
    BodyKey body;
    DeviceId device;                      // the one phone all its readings name
    std::vector<OffsetSegment> segments;  // at least one, by `from_ms`
    friend bool operator==(const BodyCalibration&, const BodyCalibration&) = default;
};

struct Calibration {
    std::vector<BodyCalibration> bodies;     // ascending by body key
    std::vector<std::string> screen_photos;  // ascending by bytes, each once

    // One partition per phone some body was calibrated against, ascending by
    // device, each with its bodies ascending.
    std::vector<Partition> partitions() const;
    // Whether `photo` is one of `screen_photos` (binary search).
    bool is_calibration_photo(std::string_view photo) const;
    friend bool operator==(const Calibration&, const Calibration&) = default;
};

// A body whose readings name two or more phones.
struct ClockError {
    BodyKey body;
    std::vector<DeviceId> devices;  // ascending, each once
    std::string message() const;
    friend bool operator==(const ClockError&, const ClockError&) = default;
};

// The instant on the phone a reading belongs to: the shot plus the middle of
// its offset interval; the shot itself when shown - shot overflows.
std::int64_t reading_instant(const ClockReading& reading);

// Refuses only a body whose readings name more than one phone; bodies are
// handled in key order and the first such body stops the calibration.
std::expected<Calibration, ClockError> calibrate(const CalibrationInput& input);

}  // namespace zev::clock
