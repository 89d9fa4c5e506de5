#pragma once

// The subjects view's transfer types: the wire forms in which the back end
// hands domain values of the subjects view, the job lists and the photos
// view to the page, and the few the page hands back. Plain records and
// closed enumerations; every enumeration maps one to one from its domain
// counterpart by an exhaustive switch, so a value added to the domain stops
// the build until its wire form is named here.
//
// Only `JobKey`, `GroupDto` (as a list), `SubjectOrderDto`, `FlagKindDto` and
// `CloseControlDto` are read; everything else is written only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/domain/group.hpp"
#include "core/event/log_event.hpp"
#include "core/json/strict.hpp"
#include "core/match/matcher.hpp"
#include "core/roster/listing.hpp"
#include "store/cache/closing_marker.hpp"
#include "wire/records.hpp"
#include "core/support/try.hpp"

namespace zev::ipc {

// The platform's own number for a job, crossing as a bare JSON number.
struct JobKey {
    std::int64_t value = 0;
    friend bool operator==(const JobKey&, const JobKey&) = default;
};

using GroupDto = wire::GroupDto;

using SubjectOrderDto = wire::SubjectOrderDto;
using FlagKindDto = wire::FlagKindDto;
using CloseControlDto = wire::CloseControlDto;
enum class StandingDto : std::uint8_t { unknown, absent, held, held_and_closed, closed_and_empty };
enum class BandDto : std::uint8_t { active, past };
using FrameStatusDto = wire::FrameStatusDto;

// The kebab-case wire values, in declaration order.
std::span<const std::string_view> values_of(SubjectOrderDto);
std::span<const std::string_view> values_of(FlagKindDto);
std::span<const std::string_view> values_of(CloseControlDto);
std::span<const std::string_view> values_of(StandingDto);
std::span<const std::string_view> values_of(BandDto);
std::span<const std::string_view> values_of(FrameStatusDto);

template <class E>
std::string_view wire(E value) {
    return values_of(E{})[static_cast<std::size_t>(value)];
}

// "Absent", "NeedsReview", ...: for logs and test output, never the wire.
std::string_view debug_name(FlagKindDto kind);

// Domain to wire and back, exhaustively.
GroupDto to_dto(const Group& group);
Group to_domain(const GroupDto& group);
SubjectOrderDto to_dto(roster::SubjectOrder order);
roster::SubjectOrder to_domain(SubjectOrderDto order);
FlagKindDto to_dto(zev::event::FlagKind kind);
zev::event::FlagKind to_domain(FlagKindDto kind);
CloseControlDto to_dto(store::cache::roster_cache::CloseControl control);
store::cache::roster_cache::CloseControl to_domain(CloseControlDto control);

// key: "subject:{id}" or "walk-up:{key}"; name: as the asked order draws it.
using SubjectPointerDto = wire::SubjectPointerDto;
using ActorDto = wire::ActorDto;

// One entry of a subject's timeline, its kind tagged by "entry", and how
// many people a job has, tagged by "from".
using SubjectEntryKindDto = wire::SubjectEntryKindDto;
using SubjectEntryDto = wire::SubjectEntryDto;
using SubjectsDto = wire::SubjectsDto;

// Writing: compact forms, keys in declaration order. Never fails. The
// generated records above are written by `wire::to_json`.
json::Out to_json(JobKey key);
template <class E>
requires std::is_enum_v<E> json::Out to_json(E value) {
    return json::Out(std::string(wire(value)));
}

// Reading an enumeration sent by the page: its value text (exact case), or
// an object of exactly one member named by the value with a null value.
// Answers the value's index.
json::Result<std::size_t> read_enumeration(const json::Value& v, std::span<const std::string_view> values);

template <class E>
json::Result<E> read_enum(const json::Value& v) {
    auto index = ZEV_TRY(read_enumeration(v, values_of(E{})));
    return static_cast<E>(index);
}

json::Result<JobKey> read_job_key(const json::Value& v);
// A job named by a call's argument (absent or not a job key: none).
std::optional<JobId> job_key_argument(const json::Value* v);

class Invocation;
// The job a command's "job" argument names; none when absent or unreadable.
std::optional<JobId> job_of(const Invocation& inv);
// A command's string argument `key`; none when absent or not a string.
std::optional<std::string> text_of(const Invocation& inv, std::string_view key);

// Required arguments as the dispatcher has checked them against the command
// table: present and of their declared type, so reading them cannot fail. A
// body asking for a key its command does not declare so is a programming
// fault that stops the process.
JobId checked_job(const Invocation& inv, std::string_view key = "job");
std::int64_t checked_instant(const Invocation& inv, std::string_view key);
std::string checked_text(const Invocation& inv, std::string_view key);
std::vector<std::string> checked_texts(const Invocation& inv, std::string_view key);
bool checked_bool(const Invocation& inv, std::string_view key);

// A narrowing, broadest first: an array of groups, each an object with
// `field` and `value` or an array of those two strings. The first refusal
// ends the read.
json::Result<std::vector<GroupDto>> read_groups(const json::Value& v);

}  // namespace zev::ipc
