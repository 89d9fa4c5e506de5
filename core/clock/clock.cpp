/*
 * Turns the two clock records of a phone's journal from JSON into values and back. Each reader
 * opens the value with its own list of keys, then pulls the fields one by one, and the first
 * failure ends the read. A calibration mark reads the same value twice, once for its own keys and
 * once for its readings, and only the first pass can refuse it.
 */
#include "core/clock/clock.hpp"

#include "core/support/try.hpp"

namespace zev::clock {

json::Result<ClockSample> read_clock_sample(const json::Value& v) {
    auto r = ZEV_TRY(
        json::Record::open(v, "ClockSample", {"device_id", "at_ms", "wall_offset_minutes", "monotonic_ms", "boot_id"}));
    auto device = ZEV_TRY(r.required("device_id", read_device_id));
    auto at = ZEV_TRY(r.required("at_ms", json::read_i64));
    auto offset = ZEV_TRY(r.optional("wall_offset_minutes", json::read_i32));
    auto monotonic = ZEV_TRY(r.required("monotonic_ms", json::read_u64));
    auto boot = ZEV_TRY(r.required("boot_id", read_boot_id));
    return ClockSample{std::move(device), at, offset, monotonic, std::move(boot)};
}

json::Result<MarkReadings> read_mark_readings(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "MarkReadings", {"wall_offset_minutes", "monotonic_ms", "boot_id"}));
    auto offset = ZEV_TRY(r.required("wall_offset_minutes", json::read_i32));
    auto monotonic = ZEV_TRY(r.required("monotonic_ms", json::read_u64));
    auto boot = ZEV_TRY(r.required("boot_id", read_boot_id));
    return MarkReadings{offset, monotonic, std::move(boot)};
}

json::Result<CalibrationMark> read_calibration_mark(const json::Value& v) {
    // Anything but an object is refused here, before the record is opened.
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct CalibrationMark"));
    auto r = ZEV_TRY(json::Record::open(v, "CalibrationMark", {"device_id", "at_ms"}));
    auto device = ZEV_TRY(r.required("device_id", read_device_id));
    auto at = ZEV_TRY(r.required("at_ms", json::read_i64));
    std::optional<MarkReadings> readings;
    // A failure here is dropped, not returned: a mark with "monotonic_ms" and "boot_id" but no
    // "wall_offset_minutes" still reads, with empty readings.
    if (auto read = read_mark_readings(v)) readings = std::move(*read);
    return CalibrationMark{std::move(device), at, std::move(readings)};
}

void write_members(json::Out& object, const ClockSample& sample) {
    object["device_id"] = write_json(sample.device_id);
    object["at_ms"] = sample.at_ms;
    // An absent offset gets no key, not a null; the reader takes that as absent again.
    if (sample.wall_offset_minutes) object["wall_offset_minutes"] = *sample.wall_offset_minutes;
    object["monotonic_ms"] = sample.monotonic_ms;
    object["boot_id"] = write_json(sample.boot_id);
}

void write_members(json::Out& object, const CalibrationMark& mark) {
    object["device_id"] = write_json(mark.device_id);
    object["at_ms"] = mark.at_ms;
    // The three keys go out together or not at all, since the reader discards a partial set.
    if (mark.readings) {
        object["wall_offset_minutes"] = mark.readings->wall_offset_minutes;
        object["monotonic_ms"] = mark.readings->monotonic_ms;
        object["boot_id"] = write_json(mark.readings->boot_id);
    }
}

}  // namespace zev::clock
