/*
 * Converts journal records to JSON bodies and back. Writing goes from encode through encode_body
 * to frame; reading starts at read_record, which takes a body already freed of its framing, finds
 * the kind from its tag and hands the same JSON object to that kind's reader. Both directions
 * share one table of names, whose positions tie the tag text to the variant's alternatives.
 * Failures come back as values: a JournalError when writing, LineFault::Unreadable when reading.
 */
#include "core/journal/record.hpp"

#include <array>

#include "core/support/try.hpp"

namespace zev::journal {

namespace {

// The order must match Record::Variant and the cases of read_kind: name() indexes this table with
// the variant's index, and read_kind switches on the position found here. Swapping two names would
// write records under the wrong tag.
constexpr std::array<std::string_view, 6> record_names = {"header",           "event",       "clock_sample",
                                                          "calibration_mark", "roster_load", "studio_resolution"};

json::Result<Header> read_header(const json::Value& v) {
    auto r =
        ZEV_TRY(json::Record::open(v, "Header", {"format", "version", "job_id", "studio_id", "device_id", "actor_id"}));
    auto format = ZEV_TRY(r.required("format", json::read_string));
    auto version = ZEV_TRY(r.required("version", json::read_u32));
    auto job = ZEV_TRY(r.required("job_id", read_job_id));
    auto studio = ZEV_TRY(r.required("studio_id", read_studio_id));
    auto device = ZEV_TRY(r.required("device_id", read_device_id));
    auto actor = ZEV_TRY(r.required("actor_id", read_person_id));
    return Header{std::move(format), version, job, studio, std::move(device), std::move(actor)};
}

json::Result<RosterLoad> read_roster_load(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "RosterLoad", {"device_id", "at_ms", "digest"}));
    auto device = ZEV_TRY(r.required("device_id", read_device_id));
    auto at = ZEV_TRY(r.required("at_ms", json::read_i64));
    auto digest = ZEV_TRY(r.required("digest", roster::read_roster_digest));
    return RosterLoad{std::move(device), at, digest};
}

json::Result<StudioResolution> read_studio_resolution(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "StudioResolution", {"device_id", "at_ms", "studio_id"}));
    auto device = ZEV_TRY(r.required("device_id", read_device_id));
    auto at = ZEV_TRY(r.required("at_ms", json::read_i64));
    auto studio = ZEV_TRY(r.required("studio_id", read_studio_id));
    return StudioResolution{std::move(device), at, studio};
}

// `kind` is a position in record_names, so 1 means "event". The default case takes the last
// position, 5; a seventh name would also land there unless it gets its own case.
json::Result<Record> read_kind(const json::Value& v, std::size_t kind) {
    switch (kind) {
        case 0:
            return Record(ZEV_TRY(read_header(v)));
        case 1: {
            auto event = ZEV_TRY(event::read_log_event(v));
            // Zero is well-formed JSON for seq, so it has to be refused here; read_record then
            // reports the whole body as Unreadable.
            if (event.seq == 0) return std::unexpected(json::Error::custom("sequence numbers start at 1"));
            return Record(std::move(event));
        }
        case 2:
            return Record(ZEV_TRY(clock::read_clock_sample(v)));
        case 3:
            return Record(ZEV_TRY(clock::read_calibration_mark(v)));
        case 4:
            return Record(ZEV_TRY(read_roster_load(v)));
        default:
            return Record(ZEV_TRY(read_studio_resolution(v)));
    }
}

}  // namespace

std::string_view Record::name() const { return record_names[value.index()]; }

std::expected<std::string, JournalError> encode_body(const Record& record) {
    json::Out out = json::Out::object();
    // Set before the visit so that the tag leads the body.
    out["record"] = record.name();
    std::visit(
        [&out]<class T>(const T& r) {
            if constexpr (std::is_same_v<T, Header>) {
                out["format"] = r.format;
                out["version"] = r.version;
                out["job_id"] = write_json(r.job_id);
                out["studio_id"] = write_json(r.studio_id);
                out["device_id"] = write_json(r.device_id);
                out["actor_id"] = write_json(r.actor_id);
            } else if constexpr (std::is_same_v<T, RosterLoad>) {
                out["device_id"] = write_json(r.device_id);
                out["at_ms"] = r.at_ms;
                out["digest"] = write_json(r.digest);
            } else if constexpr (std::is_same_v<T, StudioResolution>) {
                out["device_id"] = write_json(r.device_id);
                out["at_ms"] = r.at_ms;
                out["studio_id"] = write_json(r.studio_id);
            } else {
                // Events, clock samples and calibration marks come here and write their own
                // members into the same flat object. A new kind without a branch above needs a
                // write_members overload, or this will not compile.
                write_members(out, r);
            }
        },
        record.value);
    // Turns an exception from the JSON writer, such as one for text that is not UTF-8, into an
    // error value. Exceptions thrown while `out` is being filled are outside this block and pass
    // through.
    try {
        return json::write_compact(out);
    } catch (const std::exception& e) {
        return std::unexpected(JournalError{JournalError::WouldNotSerialize{e.what()}});
    }
}

// Can fail in either step: WouldNotSerialize from the body, or LineBreak from frame.
std::expected<std::string, JournalError> encode(const Record& record) {
    auto body = ZEV_TRY(encode_body(record));
    return frame(body);
}

std::expected<Record, LineFault> read_record(std::string_view body) {
    auto value = json::parse(body);
    if (!value || !value->is_object()) return std::unexpected(LineFault::Unreadable);
    // The object is opened twice: here for the tag alone, since the kind's keys are not known yet,
    // and again in read_kind with that kind's own key list.
    auto tagged = json::Record::open(*value, "Record", {"record"});
    if (!tagged) return std::unexpected(LineFault::Unreadable);
    const json::Value* tag = tagged->field("record");
    if (!tag || !tag->is_string()) return std::unexpected(LineFault::Unreadable);
    auto kind = json::read_variant(*tag, record_names, "record kind");
    if (!kind) return std::unexpected(LineFault::Unreadable);
    auto record = read_kind(*value, *kind);
    // The detailed JSON error is dropped; callers learn just that the body is unreadable.
    if (!record) return std::unexpected(LineFault::Unreadable);
    return std::move(*record);
}

}  // namespace zev::journal
