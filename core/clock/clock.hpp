#pragma once

// The two readings of a phone's clocks that its journal carries: periodic
// clock samples and calibration marks. Calibration gives them their meaning;
// here they are values with their field readers.

#include <cstdint>
#include <optional>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"

namespace zev::clock {

// The phone's clock readings at a calibration mark; all three together.
struct MarkReadings {
    std::int32_t wall_offset_minutes = 0;
    std::uint64_t monotonic_ms = 0;
    BootId boot_id;
    friend auto operator<=>(const MarkReadings&, const MarkReadings&) = default;
};

// One reading of a phone's clocks as its journal records it.
struct ClockSample {
    DeviceId device_id;
    std::int64_t at_ms = 0;  // on the device's wall clock
    std::optional<std::int32_t> wall_offset_minutes;
    std::uint64_t monotonic_ms = 0;
    BootId boot_id;  // the boot session the monotonic clock belongs to
    friend auto operator<=>(const ClockSample&, const ClockSample&) = default;
};

// A calibration pass marked on a phone; the readings' keys stand flat beside
// "device_id" and "at_ms" in JSON.
struct CalibrationMark {
    DeviceId device_id;
    std::int64_t at_ms = 0;
    std::optional<MarkReadings> readings;
    friend auto operator<=>(const CalibrationMark&, const CalibrationMark&) = default;
};

// Field readers. Each knows exactly its own keys and passes over every other;
// a known key given twice is refused.
//
// ClockSample: "device_id", "at_ms", "monotonic_ms", "boot_id" required;
// "wall_offset_minutes" absent or null reads as absent.
json::Result<ClockSample> read_clock_sample(const json::Value& v);
// MarkReadings: "wall_offset_minutes", "monotonic_ms", "boot_id", all required.
json::Result<MarkReadings> read_mark_readings(const json::Value& v);
// CalibrationMark (an object only): "device_id" and "at_ms" required; the
// readings are present only when all three of their keys are, each once and
// valid. Incomplete or unreadable readings leave the mark without readings.
json::Result<CalibrationMark> read_calibration_mark(const json::Value& v);

// Members in declaration order; an absent offset or readings are left out.
void write_members(json::Out& object, const ClockSample& sample);
void write_members(json::Out& object, const CalibrationMark& mark);

}  // namespace zev::clock
