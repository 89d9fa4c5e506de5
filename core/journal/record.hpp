#pragma once

// Journal records: the six kinds a journal line carries, the exact compact
// JSON body the writer produces for each, and the tolerant reader. The kind
// travels in the key "record"; the kind's fields stand flat beside it.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/clock/clock.hpp"
#include "core/domain/ids.hpp"
#include "core/event/log_event.hpp"
#include "core/journal/framing.hpp"
#include "core/roster/roster.hpp"

namespace zev::journal {

// The first record of every journal: what the file is.
struct Header {
    std::string format;         // "zev.device-journal"
    std::uint32_t version = 0;  // framing version
    JobId job_id;
    StudioId studio_id;
    DeviceId device_id;
    PersonId actor_id;
    friend bool operator==(const Header&, const Header&) = default;
};

// The device's statement that it loaded the job's roster.
struct RosterLoad {
    DeviceId device_id;
    std::int64_t at_ms = 0;
    roster::RosterDigest digest;
    friend bool operator==(const RosterLoad&, const RosterLoad&) = default;
};

// The device's statement of which studio the job belongs to.
struct StudioResolution {
    DeviceId device_id;
    std::int64_t at_ms = 0;
    StudioId studio_id;
    friend bool operator==(const StudioResolution&, const StudioResolution&) = default;
};

struct Record {
    using Variant =
        std::variant<Header, event::LogEvent, clock::ClockSample, clock::CalibrationMark, RosterLoad, StudioResolution>;
    Variant value;

    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, Record> && std::constructible_from<Variant, T>)
    Record(T record) : value(std::move(record)) {}  // NOLINT: every kind is a record

    template <class T>
    const T* get() const {
        return std::get_if<T>(&value);
    }
    // "header", "event", "clock_sample", "calibration_mark", "roster_load", "studio_resolution".
    std::string_view name() const;
    friend bool operator==(const Record&, const Record&) = default;
};

// The compact JSON body of a record: "record" first, then the kind's members
// in their fixed order; absent optional members are left out, except an
// event's "after_ms", which is written as null. `WouldNotSerialize` when the
// JSON writer refuses (a text that is not UTF-8).
std::expected<std::string, JournalError> encode_body(const Record& record);
// The framed line of a record, ending in LF.
std::expected<std::string, JournalError> encode(const Record& record);

// The record of a verified body, or `Unreadable`. Unknown keys are ignored; a
// known key twice, a missing required key, a wrong type or width, an event
// whose seq is 0, or anything but whitespace after the value is unreadable.
std::expected<Record, LineFault> read_record(std::string_view body);

}  // namespace zev::journal
