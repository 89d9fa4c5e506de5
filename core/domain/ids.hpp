#pragma once

// The identifiers by which the system names jobs, studios, subjects, devices,
// the people devices act for, boot sessions, journal events and camera bodies.
// Numeric ids are the platform's signed 64-bit numbers and order numerically;
// text ids own their UTF-8 text and order by bytes, a proper prefix first.
//
// JSON: every id is a bare number or string. Numeric ids are read from an
// integer in the signed 64-bit range; fractions, exponents, out-of-range
// numbers and strings are refused with the strict reader's messages.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/strict.hpp"

namespace zev {

// A job's number on the platform.
struct JobId {
    std::int64_t value = 0;
    friend auto operator<=>(const JobId&, const JobId&) = default;
};

// A studio's number on the platform.
struct StudioId {
    std::int64_t value = 0;
    friend auto operator<=>(const StudioId&, const StudioId&) = default;
};

// An issued subject's number on the platform.
struct SubjectId {
    std::int64_t value = 0;
    friend auto operator<=>(const SubjectId&, const SubjectId&) = default;
};

// One device: a phone of the handset edition or this machine.
struct DeviceId {
    std::string text;
    friend auto operator<=>(const DeviceId&, const DeviceId&) = default;
};

// The person a device acts for.
struct PersonId {
    std::string text;
    friend auto operator<=>(const PersonId&, const PersonId&) = default;
    // Made on a device rather than by the service that issues person ids.
    bool is_local() const { return text.starts_with("person-local-"); }
};

// One boot session of a device: a UUID where the device reports one.
struct BootId {
    std::string text;
    friend auto operator<=>(const BootId&, const BootId&) = default;

    // `reported` exactly as given when it is a UUID (five dash-separated groups
    // of 8, 4, 4, 4 and 12 ASCII hex digits, either case); else
    // "boot-count-{n}" for a positive boot count; else "launch-{fallback}".
    // Trims nothing.
    static BootId chosen(std::string_view reported, std::string_view fallback, std::optional<std::int32_t> boot_count);
};

// The identity of a journal event: the appending device and the event's
// sequence number on it. Orders by device bytes, then sequence.
struct EventId {
    DeviceId device;
    std::uint64_t seq = 0;
    friend auto operator<=>(const EventId&, const EventId&) = default;
};

// The key of one camera body: its serial number, or its model where the
// photo stamps no serial. Orders by bytes.
struct BodyKey {
    std::string text;
    friend auto operator<=>(const BodyKey&, const BodyKey&) = default;
};

// The camera bodies whose photos are filed against one phone's taps; `bodies`
// in BodyKey order.
struct Partition {
    DeviceId device;
    std::vector<BodyKey> bodies;
    friend bool operator==(const Partition&, const Partition&) = default;
};

// Text forms: the decimal number.
std::string to_string(JobId id);
std::string to_string(StudioId id);
std::string to_string(SubjectId id);

// JSON readers: numbers for the numeric ids, strings for the text ids; an
// EventId is an object {"device": string, "seq": u64} (both required, a
// repeated key refused, unknown keys ignored).
json::Result<JobId> read_job_id(const json::Value& v);
json::Result<StudioId> read_studio_id(const json::Value& v);
json::Result<SubjectId> read_subject_id(const json::Value& v);
json::Result<DeviceId> read_device_id(const json::Value& v);
json::Result<PersonId> read_person_id(const json::Value& v);
json::Result<BootId> read_boot_id(const json::Value& v);
json::Result<EventId> read_event_id(const json::Value& v);

// JSON writers: the bare number or string; EventId as {"device":..,"seq":..}.
json::Out write_json(JobId id);
json::Out write_json(StudioId id);
json::Out write_json(SubjectId id);
json::Out write_json(const DeviceId& id);
json::Out write_json(const PersonId& id);
json::Out write_json(const BootId& id);
json::Out write_json(const BodyKey& key);
json::Out write_json(const EventId& id);

}  // namespace zev

// Hashing, for unordered containers keyed by ids.
template <>
struct std::hash<zev::JobId> {
    std::size_t operator()(zev::JobId id) const noexcept { return std::hash<std::int64_t>{}(id.value); }
};
template <>
struct std::hash<zev::SubjectId> {
    std::size_t operator()(zev::SubjectId id) const noexcept { return std::hash<std::int64_t>{}(id.value); }
};
template <>
struct std::hash<zev::StudioId> {
    std::size_t operator()(zev::StudioId id) const noexcept { return std::hash<std::int64_t>{}(id.value); }
};
template <>
struct std::hash<zev::DeviceId> {
    std::size_t operator()(const zev::DeviceId& id) const noexcept { return std::hash<std::string>{}(id.text); }
};
