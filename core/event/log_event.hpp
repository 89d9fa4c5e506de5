#pragma once

// Journal events: one fact a device recorded about a job. The JSON form is a
// wire format shared with the handset edition: keys, tags and number forms
// are fixed, and the writer is compact.
//
// Equality is field by field; the order (`<=>`) is total and is the merge
// order of device logs: job, device, seq, wall_ms, wall_offset_minutes,
// monotonic_ms, boot_id, kind, actor. Kinds order by their index in the
// variant below, then field by field in declaration order.

#include <array>
#include <compare>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/domain/dimension_field.hpp"
#include "core/domain/ids.hpp"
#include "core/domain/subject_ref.hpp"
#include "core/json/strict.hpp"

namespace zev::event {

enum class FlagKind : std::uint8_t { absent, needs_review, eyes_closed, reshoot_requested };
enum class FlagState : std::uint8_t { cleared, raised };
enum class CoverageState : std::uint8_t { settled, owed };

// The flags offered to operators, in the order a control draws them.
// "eyes_closed" is withheld: a note about a frame, not about the sitting.
inline constexpr std::array<FlagKind, 3> OFFERED_FLAGS = {FlagKind::absent, FlagKind::needs_review,
                                                          FlagKind::reshoot_requested};

std::string_view name_of(FlagKind kind);
std::string_view name_of(FlagState state);
std::string_view name_of(CoverageState state);

struct LogEventKind {
    struct Tap {
        SubjectSet subjects;
        friend auto operator<=>(const Tap&, const Tap&) = default;
    };
    struct GroupTap {
        SubjectId anchor;
        DimensionField field;
        friend auto operator<=>(const GroupTap&, const GroupTap&) = default;
    };
    struct ClockSync {
        std::int64_t delta_ms = 0;
        std::int64_t wall_before_ms = 0;
        std::int64_t wall_after_ms = 0;
        friend auto operator<=>(const ClockSync&, const ClockSync&) = default;
    };
    struct Correction {
        EventId supersedes;
        SubjectSet subjects;
        friend auto operator<=>(const Correction&, const Correction&) = default;
    };
    struct Void {
        EventId supersedes;
        friend auto operator<=>(const Void&, const Void&) = default;
    };
    struct SubjectBound {
        ProvisionalRef provisional;
        SubjectId subject_id;
        friend auto operator<=>(const SubjectBound&, const SubjectBound&) = default;
    };
    struct SessionEnd {
        std::uint64_t last_seq = 0;
        friend auto operator<=>(const SessionEnd&, const SessionEnd&) = default;
    };
    struct Resume {
        std::uint64_t recovered_through = 0;
        std::uint32_t discarded = 0;
        friend auto operator<=>(const Resume&, const Resume&) = default;
    };
    struct Coverage {
        SubjectRef subject;
        CoverageState state = CoverageState::settled;
        friend auto operator<=>(const Coverage&, const Coverage&) = default;
    };
    struct SubjectFlag {
        SubjectRef subject;
        FlagKind flag = FlagKind::absent;
        FlagState state = FlagState::cleared;
        std::optional<std::int64_t> after_ms;  // absent orders before present
        friend auto operator<=>(const SubjectFlag&, const SubjectFlag&) = default;
    };

    // The alternatives stand in index order: "tap" (0) to "subject_flag" (9).
    using Variant = std::variant<Tap, GroupTap, ClockSync, Correction, Void, SubjectBound, SessionEnd, Resume, Coverage,
                                 SubjectFlag>;
    Variant value;

    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, LogEventKind> && std::constructible_from<Variant, T>)
    LogEventKind(T kind) : value(std::move(kind)) {}  // NOLINT: every kind is a LogEventKind

    std::size_t index() const { return value.index(); }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&value);
    }
    // The tag: "tap", "group_tap", ... "subject_flag".
    std::string_view tag() const;

    friend auto operator<=>(const LogEventKind&, const LogEventKind&) = default;
};

// The ten tags in index order.
inline constexpr std::array<std::string_view, 10> LOG_EVENT_KIND_TAGS = {
    "tap",           "group_tap",   "clock_sync", "correction", "void",
    "subject_bound", "session_end", "resume",     "coverage",   "subject_flag"};

struct LogEvent;

// The event a correction or a void supersedes; none for the other kinds.
const EventId* supersedes_of(const LogEvent& event);

struct LogEvent {
    JobId job_id;
    DeviceId device_id;
    std::uint64_t seq = 0;
    std::int64_t wall_ms = 0;
    std::int32_t wall_offset_minutes = 0;
    std::uint64_t monotonic_ms = 0;
    BootId boot_id;
    LogEventKind kind;
    PersonId actor_id;

    EventId id() const { return EventId{device_id, seq}; }
    friend auto operator<=>(const LogEvent&, const LogEvent&) = default;
};

// Readers: every field required except `after_ms` (absent or null); unknown
// keys ignored; a repeated known key refused; the kind chosen by "type"
// wherever it stands.
json::Result<LogEventKind> read_log_event_kind(const json::Value& v);
json::Result<LogEvent> read_log_event(const json::Value& v);
// A bare string, or an object with exactly one key naming the value whose
// value is null or an empty object.
json::Result<FlagKind> read_flag_kind(const json::Value& v);
json::Result<FlagState> read_flag_state(const json::Value& v);
json::Result<CoverageState> read_coverage_state(const json::Value& v);

// Writers, keys in declared order; "after_ms" always written (null when absent).
json::Out write_json(const LogEventKind& kind);
json::Out write_json(const LogEvent& event);
// Appends the event's nine members to `object` (for the journal record, whose
// event keys stand flat after "record").
void write_members(json::Out& object, const LogEvent& event);

}  // namespace zev::event
