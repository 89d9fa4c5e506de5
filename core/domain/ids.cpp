/*
 * Chooses boot session ids and converts ids to text and JSON. Most ids are a single JSON value
 * wrapped in their own type, while an event id is an object built from a device and a sequence
 * number.
 */
#include "core/domain/ids.hpp"

#include <fmt/format.h>

#include "core/support/try.hpp"

namespace zev {

namespace {

// Plain ASCII ranges, so the answer does not depend on the locale.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_uuid(std::string_view text) {
    constexpr std::size_t group_lengths[] = {8, 4, 4, 4, 12};
    std::size_t group = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t dash = text.find('-', start);
        std::string_view part =
            text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        // The group count is tested first, so a sixth part is refused before group_lengths is read
        // past its end. Two dashes in a row give an empty part, which fails the length test.
        if (group >= 5 || part.size() != group_lengths[group]) return false;
        for (char c : part)
            if (!is_hex_digit(c)) return false;
        ++group;
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    // Text that ends early leaves the count short: "12345678" passes its one part but stops at
    // group 1.
    return group == 5;
}

}  // namespace

BootId BootId::chosen(std::string_view reported, std::string_view fallback, std::optional<std::int32_t> boot_count) {
    if (is_uuid(reported)) return BootId{std::string(reported)};
    // A count of zero or less is treated like a missing one: with fallback "f" it yields
    // "launch-f".
    if (boot_count && *boot_count > 0) return BootId{fmt::format("boot-count-{}", *boot_count)};
    return BootId{fmt::format("launch-{}", fallback)};
}

std::string to_string(JobId id) { return std::to_string(id.value); }
std::string to_string(StudioId id) { return std::to_string(id.value); }
std::string to_string(SubjectId id) { return std::to_string(id.value); }

json::Result<JobId> read_job_id(const json::Value& v) { return JobId{ZEV_TRY(json::read_i64(v))}; }
json::Result<StudioId> read_studio_id(const json::Value& v) { return StudioId{ZEV_TRY(json::read_i64(v))}; }
json::Result<SubjectId> read_subject_id(const json::Value& v) { return SubjectId{ZEV_TRY(json::read_i64(v))}; }
json::Result<DeviceId> read_device_id(const json::Value& v) { return DeviceId{ZEV_TRY(json::read_string(v))}; }
json::Result<PersonId> read_person_id(const json::Value& v) { return PersonId{ZEV_TRY(json::read_string(v))}; }
// Takes the string as it stands and does not go through chosen, so a stored "boot-count-3" reads
// back unchanged.
json::Result<BootId> read_boot_id(const json::Value& v) { return BootId{ZEV_TRY(json::read_string(v))}; }

json::Result<EventId> read_event_id(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "EventId", {"device", "seq"}));
    EventId id;
    id.device = ZEV_TRY(record.required("device", read_device_id));
    id.seq = ZEV_TRY(record.required("seq", json::read_u64));
    return id;
}

json::Out write_json(JobId id) { return id.value; }
json::Out write_json(StudioId id) { return id.value; }
json::Out write_json(SubjectId id) { return id.value; }
json::Out write_json(const DeviceId& id) { return id.text; }
json::Out write_json(const PersonId& id) { return id.text; }
json::Out write_json(const BootId& id) { return id.text; }
json::Out write_json(const BodyKey& key) { return key.text; }

// The keys must match those read_event_id requires, or written events no longer read back.
json::Out write_json(const EventId& id) {
    json::Out out = json::Out::object();
    out["device"] = id.device.text;
    out["seq"] = id.seq;
    return out;
}

}  // namespace zev
