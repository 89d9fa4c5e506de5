#pragma once

// Drawing a job's people list for one question: which rows the narrowing and
// the query select, the query's hits outside the narrowing, the sections the
// selection falls into with the group cards drawn in them, the narrowing menu
// with its counts, and every row with its taps and standing flags. Pure: it
// reads the reading and the question, keeps nothing and cannot fail.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/group.hpp"
#include "core/domain/subject_ref.hpp"
#include "core/event/log_event.hpp"
#include "core/match/photos_view.hpp"
#include "core/roster/listing.hpp"
#include "core/roster/narrowing.hpp"
#include "core/roster/roster.hpp"
#include "core/roster/search.hpp"
#include "core/roster/sections.hpp"

namespace zev::roster::drawing {

// Standing taps naming one reference: how many (at least 1) and the latest
// instant one was written at (a display value).
struct Tapped {
    std::uint32_t taps = 0;
    std::int64_t latest_ms = 0;
    friend bool operator==(const Tapped&, const Tapped&) = default;
};
using TapCounts = std::map<SubjectRef, Tapped>;
// The kinds of the flags standing against a reference.
using StandingKinds = std::map<SubjectRef, std::vector<event::FlagKind>>;

// One person as a row.
struct Row {
    std::string key;       // "subject:{id}" or "walk-up:{key}"
    std::string name;      // as the order draws it
    std::string sort_key;  // the same parts joined by one space
    std::string detail;    // values on the levels, joined by " · "
    std::uint32_t taps = 0;
    std::optional<std::int64_t> latest_tap_at_ms;
    std::vector<event::FlagKind> flags;  // each kind once, ascending
    std::optional<std::uint32_t> rank;
    friend bool operator==(const Row&, const Row&) = default;
};

struct Branch {
    std::vector<Group> path;
    std::vector<std::uint32_t> deeper;
    std::uint32_t subjects = 0;  // rows the path selects, over the whole list
    friend bool operator==(const Branch&, const Branch&) = default;
};

enum class Narrowed : std::uint8_t { kept, other, hidden };

struct GroupCard {
    matching::GroupReadingDto group;
    Narrowed narrowed = Narrowed::kept;
    friend bool operator==(const GroupCard&, const GroupCard&) = default;
};

struct DrawnSection {
    std::string key;
    std::optional<std::string> value;
    SectionScope scope;
    std::vector<std::string> rows;    // keys of the selection's rows
    std::vector<std::string> groups;  // keys of the kept groups drawn first in it
    friend bool operator==(const DrawnSection&, const DrawnSection&) = default;
};

struct Drawing {
    std::vector<Group> within;
    std::string within_label;
    std::vector<std::string> arrangement;
    std::vector<Branch> menu;
    std::vector<std::uint32_t> roots;
    std::vector<Row> rows;
    std::optional<std::string> group_by;
    std::optional<std::string> group_scope;
    std::vector<GroupCard> groups;
    std::vector<DrawnSection> sections;
    std::vector<Row> elsewhere;
    std::vector<Row> destinations;
    std::uint32_t everyone = 0;
    friend bool operator==(const Drawing&, const Drawing&) = default;
};

// What drawing reads of a held reading; borrowed.
struct Reading {
    std::span<const Listed> listed;
    std::span<const GroupDimension> dimensions;
    const TapCounts& taps;
    const StandingKinds& flags;
    // The job's group names, over the same rows and dimensions.
    const matching::GroupNames& names;
};

// The page's question; borrowed.
struct Question {
    std::string_view query;         // as typed
    std::span<const Group> within;  // the asked narrowing, broadest first
    SubjectOrder order = SubjectOrder::given_name;
    std::optional<std::string_view> group_by;
};

// What drawing needs that no question changes: made once per reading, so a
// keystroke pays only for narrowing, search, sections and copies.
struct Prepared {
    Arrangement arrangement;
    std::vector<Branch> menu;
    std::vector<std::uint32_t> roots;
    // The group destinations whose field is a group-photo field, in order,
    // with their readings.
    struct Card {
        GroupIdentity identity;
        matching::GroupReadingDto group;
    };
    std::vector<Card> cards;
    std::uint32_t unnamed = 0;
    // Every listed row's names folded for search.
    std::vector<search::FoldedNames> folded;
    // Every listed row drawn without rank, in each name order.
    std::vector<Row> given_name_rows;
    std::vector<Row> family_name_rows;

    const std::vector<Row>& rows_in(SubjectOrder order) const {
        return order == SubjectOrder::family_name ? family_name_rows : given_name_rows;
    }
};

Prepared prepare(const Reading& reading);

// The view of `question` over `reading`, with `prepared` made from the same reading.
Drawing draw(const Reading& reading, const Prepared& prepared, const Question& question);
// The same, preparing first.
Drawing draw(const Reading& reading, const Question& question);

// The row of `listed` (levels are the arrangement's fields).
Row row_of(const Listed& listed, SubjectOrder order, std::span<const DimensionField> levels, const TapCounts& taps,
           const StandingKinds& flags, std::optional<std::uint32_t> rank);

// "given family" in given-name order, "family, given" in family-name order,
// each part trimmed; one part alone without a separator.
std::string name_of(const Listed& listed, SubjectOrder order);

// "none"; "value\0{v}"; "value\0{v}\0within\0{s}"; "value\0{v}\0unassigned".
std::string section_key(const std::optional<std::string>& value, const SectionScope& scope);

// The narrowing word of a group card, against the applied narrowing.
Narrowed narrowed(const GroupIdentity& identity, const matching::GroupNames& names, std::span<const Group> narrowing);

// The standing taps of references no listed row stands for, saturating.
std::uint32_t unnamed(std::span<const Listed> listed, const TapCounts& taps);

}  // namespace zev::roster::drawing
