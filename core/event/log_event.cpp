/*
 * Turns parsed JSON into typed journal events and typed events back into JSON. read_log_event
 * takes the outer fields and hands "kind" to read_log_event_kind, which looks "type" up among the
 * tags and lets the resulting index choose the fields to read. The first step that fails returns
 * its error, so no half-filled event comes out. Writing mirrors this, with a visit over the
 * variant filling the inner object. Both directions share the name tables, whose positions must
 * match the enum values and variant indices.
 */
#include "core/event/log_event.hpp"

#include "core/support/try.hpp"

namespace zev::event {

namespace {

// Position is meaning: a name found at index 2 is cast to FlagKind 2, eyes_closed, and name_of
// goes back the same way. Reordering the enum or this table alone would change what stored flags
// mean.
constexpr std::array<std::string_view, 4> flag_kind_names = {"absent", "needs_review", "eyes_closed",
                                                             "reshoot_requested"};
constexpr std::array<std::string_view, 2> flag_state_names = {"cleared", "raised"};
constexpr std::array<std::string_view, 2> coverage_state_names = {"settled", "owed"};

// A unit-only enumeration: a bare string, or an object with exactly one key
// naming the value whose value is null or an empty object.
json::Result<std::size_t> read_unit_enum(const json::Value& v, std::span<const std::string_view> names,
                                         std::string_view what) {
    if (v.is_string()) return json::read_variant(v, names, what);
    if (v.is_object()) {
        if (v.members().size() != 1) return std::unexpected(json::invalid_type(v, "map with a single key"));
        const json::Member& only = v.members()[0];
        // The key is wrapped as a JSON string so that it goes through the same lookup as the bare
        // form: {"raised": null} and "raised" both give index 1 in flag_state_names.
        auto index = ZEV_TRY(json::read_variant(json::Value::string(only.key), names, what));
        const json::Value& unit = only.value;
        // The name is checked before its payload, so an unknown key is reported even when the
        // value is wrong too. {"owed": {}} passes here, while {"owed": 0} is an error.
        if (!unit.is_null() && !(unit.is_object() && unit.members().empty()))
            return std::unexpected(json::invalid_type(unit, "unit variant"));
        return index;
    }
    return std::unexpected(json::invalid_type(v, "string or map"));
}

}  // namespace

// The index is not checked, so the argument must be one of the declared enumerators; a number cast
// from elsewhere could read past the table.
std::string_view name_of(FlagKind kind) { return flag_kind_names[static_cast<std::size_t>(kind)]; }
std::string_view name_of(FlagState state) { return flag_state_names[static_cast<std::size_t>(state)]; }
std::string_view name_of(CoverageState state) { return coverage_state_names[static_cast<std::size_t>(state)]; }

// The variant index doubles as the tag index: a Void has index 4 and gives "void". Reordering the
// alternatives means reordering the tags and the cases of read_log_event_kind as well.
std::string_view LogEventKind::tag() const { return LOG_EVENT_KIND_TAGS[value.index()]; }

json::Result<FlagKind> read_flag_kind(const json::Value& v) {
    auto index = ZEV_TRY(read_unit_enum(v, flag_kind_names, "enum FlagKind"));
    return static_cast<FlagKind>(index);
}

json::Result<FlagState> read_flag_state(const json::Value& v) {
    auto index = ZEV_TRY(read_unit_enum(v, flag_state_names, "enum FlagState"));
    return static_cast<FlagState>(index);
}

json::Result<CoverageState> read_coverage_state(const json::Value& v) {
    auto index = ZEV_TRY(read_unit_enum(v, coverage_state_names, "enum CoverageState"));
    return static_cast<CoverageState>(index);
}

json::Result<LogEventKind> read_log_event_kind(const json::Value& v) {
    constexpr std::string_view what = "internally tagged enum LogEventKind";
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, what));
    // The object is opened twice. This pass knows "type" alone, to learn the kind; the chosen case
    // opens it again with that kind's full key list, and that is where a repeated "subjects", say,
    // is refused.
    auto tagged = ZEV_TRY(json::Record::open(v, "LogEventKind", {"type"}));
    const json::Value* tag = ZEV_TRY(tagged.required("type"));
    auto index = ZEV_TRY(json::read_variant(*tag, LOG_EVENT_KIND_TAGS, what));
    using K = LogEventKind;
    switch (index) {
        case 0: {
            auto r = ZEV_TRY(json::Record::open(v, "Tap", {"type", "subjects"}));
            return K::Tap{ZEV_TRY(r.required("subjects", read_subject_set))};
        }
        case 1: {
            auto r = ZEV_TRY(json::Record::open(v, "GroupTap", {"type", "anchor", "field"}));
            auto anchor = ZEV_TRY(r.required("anchor", read_subject_id));
            auto field = ZEV_TRY(r.required("field", read_dimension_field));
            return K::GroupTap{anchor, std::move(field)};
        }
        case 2: {
            auto r =
                ZEV_TRY(json::Record::open(v, "ClockSync", {"type", "delta_ms", "wall_before_ms", "wall_after_ms"}));
            auto delta = ZEV_TRY(r.required("delta_ms", json::read_i64));
            auto before = ZEV_TRY(r.required("wall_before_ms", json::read_i64));
            auto after = ZEV_TRY(r.required("wall_after_ms", json::read_i64));
            // All three are signed 64-bit integers filled by position, so swapping two of them
            // would still compile and would exchange the readings.
            return K::ClockSync{delta, before, after};
        }
        case 3: {
            auto r = ZEV_TRY(json::Record::open(v, "Correction", {"type", "supersedes", "subjects"}));
            auto supersedes = ZEV_TRY(r.required("supersedes", read_event_id));
            auto subjects = ZEV_TRY(r.required("subjects", read_subject_set));
            return K::Correction{std::move(supersedes), std::move(subjects)};
        }
        case 4: {
            auto r = ZEV_TRY(json::Record::open(v, "Void", {"type", "supersedes"}));
            return K::Void{ZEV_TRY(r.required("supersedes", read_event_id))};
        }
        case 5: {
            auto r = ZEV_TRY(json::Record::open(v, "SubjectBound", {"type", "provisional", "subject_id"}));
            auto provisional = ZEV_TRY(r.required("provisional", read_provisional_ref));
            auto subject = ZEV_TRY(r.required("subject_id", read_subject_id));
            return K::SubjectBound{std::move(provisional), subject};
        }
        case 6: {
            auto r = ZEV_TRY(json::Record::open(v, "SessionEnd", {"type", "last_seq"}));
            return K::SessionEnd{ZEV_TRY(r.required("last_seq", json::read_u64))};
        }
        case 7: {
            auto r = ZEV_TRY(json::Record::open(v, "Resume", {"type", "recovered_through", "discarded"}));
            auto through = ZEV_TRY(r.required("recovered_through", json::read_u64));
            auto discarded = ZEV_TRY(r.required("discarded", json::read_u32));
            return K::Resume{through, discarded};
        }
        case 8: {
            auto r = ZEV_TRY(json::Record::open(v, "Coverage", {"type", "subject", "state"}));
            auto subject = ZEV_TRY(r.required("subject", read_subject_ref));
            auto state = ZEV_TRY(r.required("state", read_coverage_state));
            return K::Coverage{std::move(subject), state};
        }
        // Index 9, "subject_flag", lands here, as would any index above it: a tag added to the
        // table without its own case would be read as a SubjectFlag.
        default: {
            auto r = ZEV_TRY(json::Record::open(v, "SubjectFlag", {"type", "subject", "flag", "state", "after_ms"}));
            auto subject = ZEV_TRY(r.required("subject", read_subject_ref));
            auto flag = ZEV_TRY(r.required("flag", read_flag_kind));
            auto state = ZEV_TRY(r.required("state", read_flag_state));
            // Absent and null both leave this empty, which differs from 0: a present 0 is kept as
            // a value.
            auto after = ZEV_TRY(r.optional("after_ms", json::read_i64));
            return K::SubjectFlag{std::move(subject), flag, state, after};
        }
    }
}

json::Result<LogEvent> read_log_event(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "LogEvent",
                                        {"job_id", "device_id", "seq", "wall_ms", "wall_offset_minutes", "monotonic_ms",
                                         "boot_id", "kind", "actor_id"}));
    auto job = ZEV_TRY(r.required("job_id", read_job_id));
    auto device = ZEV_TRY(r.required("device_id", read_device_id));
    auto seq = ZEV_TRY(r.required("seq", json::read_u64));
    auto wall = ZEV_TRY(r.required("wall_ms", json::read_i64));
    auto offset = ZEV_TRY(r.required("wall_offset_minutes", json::read_i32));
    auto monotonic = ZEV_TRY(r.required("monotonic_ms", json::read_u64));
    auto boot = ZEV_TRY(r.required("boot_id", read_boot_id));
    auto kind = ZEV_TRY(r.required("kind", read_log_event_kind));
    auto actor = ZEV_TRY(r.required("actor_id", read_person_id));
    // Filled by position in the order of LogEvent's members. seq and monotonic are both unsigned
    // 64-bit, so exchanging them would compile and give the event another id.
    return LogEvent{
        job, std::move(device), seq, wall, offset, monotonic, std::move(boot), std::move(kind), std::move(actor)};
}

json::Out write_json(const LogEventKind& kind) {
    json::Out out = json::Out::object();
    // The tag goes first and the members follow in declared order; the sequence of assignments
    // carries the key order that the header promises.
    out["type"] = kind.tag();
    using K = LogEventKind;
    // Branches are picked at compile time by the type held. The last else takes SubjectFlag by
    // elimination, so a new alternative needs its own branch before it, or it is compiled against
    // SubjectFlag's members.
    std::visit(
        [&out]<class T>(const T& k) {
            if constexpr (std::is_same_v<T, K::Tap>) {
                out["subjects"] = write_json(k.subjects);
            } else if constexpr (std::is_same_v<T, K::GroupTap>) {
                out["anchor"] = write_json(k.anchor);
                out["field"] = write_json(k.field);
            } else if constexpr (std::is_same_v<T, K::ClockSync>) {
                out["delta_ms"] = k.delta_ms;
                out["wall_before_ms"] = k.wall_before_ms;
                out["wall_after_ms"] = k.wall_after_ms;
            } else if constexpr (std::is_same_v<T, K::Correction>) {
                out["supersedes"] = write_json(k.supersedes);
                out["subjects"] = write_json(k.subjects);
            } else if constexpr (std::is_same_v<T, K::Void>) {
                out["supersedes"] = write_json(k.supersedes);
            } else if constexpr (std::is_same_v<T, K::SubjectBound>) {
                out["provisional"] = write_json(k.provisional);
                out["subject_id"] = write_json(k.subject_id);
            } else if constexpr (std::is_same_v<T, K::SessionEnd>) {
                out["last_seq"] = k.last_seq;
            } else if constexpr (std::is_same_v<T, K::Resume>) {
                out["recovered_through"] = k.recovered_through;
                out["discarded"] = k.discarded;
            } else if constexpr (std::is_same_v<T, K::Coverage>) {
                out["subject"] = write_json(k.subject);
                out["state"] = name_of(k.state);
            } else {
                out["subject"] = write_json(k.subject);
                out["flag"] = name_of(k.flag);
                out["state"] = name_of(k.state);
                // The test is for presence, not for zero: an after_ms of 0 is written as 0 and an
                // empty one as null. Both arms are json::Out because a conditional expression
                // needs a common type.
                out["after_ms"] = k.after_ms ? json::Out(*k.after_ms) : json::Out(nullptr);
            }
        },
        kind.value);
    return out;
}

// Adds to an object the caller has made, without clearing it, so the caller can put its own keys
// in front. The keys must stay the ones read_log_event asks for.
void write_members(json::Out& object, const LogEvent& event) {
    object["job_id"] = write_json(event.job_id);
    object["device_id"] = write_json(event.device_id);
    object["seq"] = event.seq;
    object["wall_ms"] = event.wall_ms;
    object["wall_offset_minutes"] = event.wall_offset_minutes;
    object["monotonic_ms"] = event.monotonic_ms;
    object["boot_id"] = write_json(event.boot_id);
    object["kind"] = write_json(event.kind);
    object["actor_id"] = write_json(event.actor_id);
}

json::Out write_json(const LogEvent& event) {
    json::Out out = json::Out::object();
    write_members(out, event);
    return out;
}

// The pointer leads into the event itself, so it holds only while the event lives and its kind is
// not replaced. Null means that the event supersedes nothing.
const EventId* supersedes_of(const LogEvent& event) {
    if (const auto* c = event.kind.get<LogEventKind::Correction>()) return &c->supersedes;
    if (const auto* v = event.kind.get<LogEventKind::Void>()) return &v->supersedes;
    return nullptr;
}

}  // namespace zev::event
