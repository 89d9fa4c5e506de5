#pragma once

// The subjects page's question and its one reply as they travel: `Asked`
// (read from the page), `SubjectsView` with its rows, sections, menu branches
// and group cards, and the two outcome records a reading decides, what the
// journals came to and why there are no names. Replies are written only, in
// declared key order, with null where a value is absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "core/match/photos_view.hpp"
#include "core/roster/drawing.hpp"
#include "core/roster/sections.hpp"
#include "desktop/src/ipc/transfer.hpp"

namespace zev::jobs {

// The page's question.
struct Asked {
    std::string query;                  // as typed, white space kept
    std::vector<ipc::GroupDto> within;  // broadest first
    ipc::SubjectOrderDto order = ipc::SubjectOrderDto::given_name;
    std::optional<std::string> group_by;
    friend bool operator==(const Asked&, const Asked&) = default;
};

// {"query","within","order","groupBy"} (groupBy may be absent or null), or
// the four values as an array in that order; other keys are ignored.
json::Result<Asked> read_asked(const json::Value& v);

// Why there are no names.
using SubjectsRefusal = wire::SubjectsRefusal;

// What the journals beside the roster came to, tagged "state".
struct JournalsRead {
    enum class State : std::uint8_t { nothing_here, read, could_not_be_read };
    State state = State::nothing_here;
    std::uint32_t unnamed = 0;  // only for `read`

    static JournalsRead nothing_here() { return {State::nothing_here, 0}; }
    static JournalsRead read(std::uint32_t unnamed) { return {State::read, unnamed}; }
    static JournalsRead could_not_be_read() { return {State::could_not_be_read, 0}; }
    friend bool operator==(const JournalsRead&, const JournalsRead&) = default;
};

using GroupNarrowedDto = wire::GroupNarrowedDto;
GroupNarrowedDto to_dto(roster::drawing::Narrowed narrowed);

// One person as a row: the drawing's own record, its flag kinds written as
// their `FlagKindDto` words.
using SubjectRowDto = roster::drawing::Row;

// A section's key holds its pieces separated by U+0000.
using SectionDto = wire::SectionDto;
using FilterOptionDto = wire::FilterOptionDto;
using GroupDestinationDto = wire::GroupDestinationDto;

// Whether marks can be raised and cleared here: offered, or not with a why.
struct FlagsOffer {
    std::optional<std::string> not_offered;  // the why; none: offered
    friend bool operator==(const FlagsOffer&, const FlagsOffer&) = default;
};

struct SubjectsView {
    JobId job;
    std::string query;
    std::vector<ipc::GroupDto> within;
    std::string within_label;
    ipc::SubjectOrderDto order = ipc::SubjectOrderDto::given_name;
    std::vector<std::string> arrangement;
    std::vector<ipc::FlagKindDto> offered_flags;
    FlagsOffer flags_offer;
    std::vector<FilterOptionDto> menu;
    std::vector<std::uint32_t> roots;
    std::vector<SubjectRowDto> rows;
    std::optional<std::string> group_by;
    std::optional<std::string> group_scope;
    std::vector<GroupDestinationDto> groups;
    std::vector<SectionDto> sections;
    std::vector<SubjectRowDto> elsewhere;
    std::vector<SubjectRowDto> destinations;
    std::uint32_t everyone = 0;
    std::int64_t pulled_at_ms = 0;
    JournalsRead journals;
    std::optional<SubjectsRefusal> refusal;

    // The reply without names: the job, query and order echoed, the refusal,
    // the offered marks with a not-offered flag offer; everything else empty.
    static SubjectsView refused(JobId job, const Asked& asked, SubjectsRefusal refusal);
    // A drawn reply, moving out of `drawing`.
    static SubjectsView of(JobId job, const Asked& asked, roster::drawing::Drawing drawing, std::int64_t pulled_at_ms,
                           JournalsRead journals);
    friend bool operator==(const SubjectsView&, const SubjectsView&) = default;
};

// The "why" a reply without names gives for its not-offered flag offer.
inline constexpr std::string_view marks_not_offered =
    "marks cannot be raised or cleared here: this job's names are not open on this computer";

// The marks the product offers, as their wire words' kinds.
std::vector<ipc::FlagKindDto> offered_flags();

// The page's records of the module's own values.
wire::SubjectRowDto to_wire(const SubjectRowDto& row);
wire::JournalsRead to_wire(const JournalsRead& journals);
wire::FlagsOffer to_wire(const FlagsOffer& offer);
wire::SubjectsView to_wire(const SubjectsView& view);

json::Out write_json(const SubjectsView& view);
// The compact text of `write_json(view)`, written directly: the reply of a
// keystroke over a large roster is megabytes. Text that is not UTF-8 is
// handed to the JSON writer, which refuses it as it refuses any reply.
std::string write_text(const SubjectsView& view);

}  // namespace zev::jobs
