/*
 * Turns a roster reading into the page's view in two stages. prepare does the work that no
 * question changes, and draw then applies the narrowing, the query and the sectioning to copies of
 * it. The stages are tied together by position: entry i of the folded names and of both row lists
 * belongs to listed row i, so they must come from the same reading in the same order. Within draw,
 * the selected rows and the output rows are likewise kept in step, because sections refer to
 * people by position.
 */
#include "core/roster/drawing.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <utility>

#include "core/unicode/unicode.hpp"
#include "core/roster/narrowing.hpp"
#include "core/roster/search.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::roster::drawing {
namespace {

// Calls `f` with each reference the row is filed under, in `filed_under`
// order, without gathering them.
template <class F>
void for_each_reference(const Listed& listed, F&& f) {
    // A subject has just its own id. A walk-up can have a provisional reference, an issued one,
    // both or neither, and callers have to combine what they find under each.
    if (const Subject* subject = listed.subject()) {
        f(SubjectRef(subject->id));
        return;
    }
    const annex::WalkUp& walk_up = *listed.walk_up();
    if (walk_up.provisional) f(SubjectRef(*walk_up.provisional));
    if (auto issued = walk_up.created_subject()) f(SubjectRef(*issued));
}

// Every group has to match, so a row lacking one of the fields fails, and an empty list accepts
// every row.
bool holds_every(const Listed& listed, std::span<const Group> groups) {
    std::span<const Group> held = listed.groups();
    for (const Group& wanted : groups) {
        const std::string* value = value_on(held, wanted.field);
        if (!value || *value != wanted.value) return false;
    }
    return true;
}

// Where a kept group's card is drawn: ordered by value (none first, then
// bytes), then scope.
using Place = std::pair<std::optional<std::string>, SectionScope>;

// Goes from a photo field's key to the dimension it draws on, or null when the key is not a photo
// field. The pointer is into names and lives no longer than it.
const DimensionField* dimension_of(const matching::GroupNames& names, std::string_view field) {
    for (const GroupPhotoField& photo_field : names.roster.photo_fields)
        if (photo_field.field == field) return &photo_field.dimension;
    return nullptr;
}

}  // namespace

std::string name_of(const Listed& listed, SubjectOrder order) {
    if (order == SubjectOrder::family_name) return joined(listed.family_name(), listed.given_name(), ", ");
    return joined(listed.given_name(), listed.family_name(), " ");
}

Row row_of(const Listed& listed, SubjectOrder order, std::span<const DimensionField> levels, const TapCounts& taps,
           const StandingKinds& flags, std::optional<std::uint32_t> rank) {
    Row row;
    row.key = listed.key();
    row.name = name_of(listed, order);
    // Both orders sort on the two parts joined by one space.
    row.sort_key =
        order == SubjectOrder::family_name ? joined(listed.family_name(), listed.given_name(), " ") : row.name;
    row.detail = group_detail_on(listed.groups(), levels);
    // With neither taps nor flags there is nothing to look up, so the walk over references is
    // skipped.
    if (!taps.empty() || !flags.empty()) {
        for_each_reference(listed, [&](const SubjectRef& reference) {
            if (auto tapped = taps.find(reference); tapped != taps.end()) {
                // Taps add up over the references while the latest time is the maximum. A walk-up
                // with 2 taps at 100 under its provisional reference and 3 at 90 under its issued
                // one shows 5 taps, latest at 100.
                row.taps = sat::plus(row.taps, tapped->second.taps);
                if (!row.latest_tap_at_ms || *row.latest_tap_at_ms < tapped->second.latest_ms)
                    row.latest_tap_at_ms = tapped->second.latest_ms;
            }
            if (auto standing = flags.find(reference); standing != flags.end())
                row.flags.insert(row.flags.end(), standing->second.begin(), standing->second.end());
        });
        // Two references can carry the same kind of flag, and sorting brings the repeats together
        // for unique to remove.
        std::sort(row.flags.begin(), row.flags.end());
        row.flags.erase(std::unique(row.flags.begin(), row.flags.end()), row.flags.end());
    }
    row.rank = rank;
    return row;
}

std::string section_key(const std::optional<std::string>& value, const SectionScope& scope) {
    using namespace std::string_literals;
    // A missing value gives the same key whatever the scope is.
    if (!value) return "none";
    // The s suffix keeps the embedded zero bytes; as a plain C string the literal would end at the
    // first one. A job-wide scope adds nothing after the value.
    std::string key = "value\0"s + *value;
    if (const auto* named = std::get_if<SectionScope::Named>(&scope.kind)) {
        key += "\0within\0"s;
        key += named->value;
    } else if (std::holds_alternative<SectionScope::Unassigned>(scope.kind)) {
        key += "\0unassigned"s;
    }
    return key;
}

// A single contradicting level hides the group, whatever the others say. Take value 1a scoped to
// School 1: narrowing to School 1 keeps it, School 2 hides it, and School 1 plus a teacher gives
// other, because the group says nothing about teachers.
Narrowed narrowed(const GroupIdentity& identity, const matching::GroupNames& names, std::span<const Group> narrowing) {
    const DimensionField* dimension = dimension_of(names, identity.field);
    const std::optional<std::string>& scope_field = names.scope_field;
    bool other = false;
    for (const Group& level : narrowing) {
        if (dimension && level.field == dimension->text()) {
            if (level.value != identity.value) return Narrowed::hidden;
            continue;
        }
        if (scope_field && level.field == *scope_field) {
            if (std::holds_alternative<SectionScope::Unassigned>(identity.scope.kind)) return Narrowed::hidden;
            if (const auto* named = std::get_if<SectionScope::Named>(&identity.scope.kind)) {
                if (level.value != named->value) return Narrowed::hidden;
                continue;
            }
        }
        // Reached by a level the group cannot answer, including the scope field when the group is
        // job-wide. The loop goes on because a later level may still hide the group.
        other = true;
    }
    return other ? Narrowed::other : Narrowed::kept;
}

std::uint32_t unnamed(std::span<const Listed> listed, const TapCounts& taps) {
    if (taps.empty()) return 0;
    // All references are collected before any tap is counted, so a tap on either reference of a
    // walk-up counts as named.
    std::set<SubjectRef> named;
    for (const Listed& row : listed) for_each_reference(row, [&](const SubjectRef& r) { named.insert(r); });
    std::uint32_t count = 0;
    for (const auto& [reference, tapped] : taps)
        if (!named.contains(reference)) count = sat::plus(count, tapped.taps);
    return count;
}

Prepared prepare(const Reading& reading) {
    Prepared out;
    const std::span<const Listed> listed = reading.listed;
    out.arrangement = Arrangement::everything(reading.dimensions);
    // This span points into out.arrangement, so the levels must not change while the rows below
    // are being built.
    const std::span<const DimensionField> levels = out.arrangement.levels;

    // The menu, each branch counted over the whole list.
    std::vector<std::size_t> counts;
    // counts runs parallel to the menu, entry i being the count for branch i.
    FilterMenu menu = filter_menu(listed, out.arrangement, &counts);
    out.menu.reserve(menu.menu.size());
    for (std::size_t i = 0; i < menu.menu.size(); ++i) {
        // Branches keep the menu's order because deeper and roots refer to them by index; dropping
        // or reordering one would point those indices at the wrong branch.
        Branch branch{std::move(menu.menu[i].path), {}, sat::u32(counts[i])};
        branch.deeper.reserve(menu.menu[i].deeper.size());
        for (std::size_t child : menu.menu[i].deeper) branch.deeper.push_back(sat::u32(child));
        out.menu.push_back(std::move(branch));
    }
    out.roots.reserve(menu.roots.size());
    for (std::size_t root : menu.roots) out.roots.push_back(sat::u32(root));

    // Group cards over the whole roster.
    for (GroupDestination& destination : reading.names.roster.destinations()) {
        if (!dimension_of(reading.names, destination.identity.field)) continue;
        // The reading is made before the identity is moved into the card on the next statement.
        matching::GroupReadingDto group = reading.names.drawn(destination.identity);
        out.cards.push_back(Prepared::Card{std::move(destination.identity), std::move(group)});
    }

    out.unnamed = unnamed(listed, reading.taps);
    out.folded = search::folded_names(listed);
    out.given_name_rows.reserve(listed.size());
    out.family_name_rows.reserve(listed.size());
    // Rows are stored in listed order in both lists, not sorted by name; only the way the name is
    // written differs.
    for (const Listed& row : listed) {
        out.given_name_rows.push_back(
            row_of(row, SubjectOrder::given_name, levels, reading.taps, reading.flags, std::nullopt));
        out.family_name_rows.push_back(
            row_of(row, SubjectOrder::family_name, levels, reading.taps, reading.flags, std::nullopt));
    }
    return out;
}

// Prepares afresh on every call, so a caller with several questions over one reading should
// prepare once and use the other overload.
Drawing draw(const Reading& reading, const Question& question) { return draw(reading, prepare(reading), question); }

Drawing draw(const Reading& reading, const Prepared& prepared, const Question& question) {
    Drawing out;
    const std::span<const Listed> listed = reading.listed;
    const std::vector<Row>& drawn_rows = prepared.rows_in(question.order);

    // Levels and the narrowing they honour.
    out.arrangement.reserve(prepared.arrangement.levels.size());
    for (const DimensionField& level : prepared.arrangement.levels) out.arrangement.push_back(level.text());
    // From here on the narrowing in out.within is applied, not the one that was asked for.
    out.within = narrowing(listed, prepared.arrangement, question.within);
    out.within_label = narrowing_label(out.within);
    // Copied rather than moved, since prepared serves later questions too.
    out.menu = prepared.menu;
    out.roots = prepared.roots;

    // The selection: the query's hits, or every row the narrowing selects. A
    // query of white space alone, or one the search reads no word in, is
    // nothing typed.
    std::vector<std::reference_wrapper<const Listed>> selection;
    // Prepared rows have no rank, so the hit's rank is set on a copy.
    auto ranked = [&](const search::Ranked& hit) {
        Row row = drawn_rows[hit.position];
        row.rank = static_cast<std::uint32_t>(hit.rank);
        return row;
    };
    if (!unicode::is_blank(question.query) && Query::typed(question.query)) {
        search::FoundAt found =
            search::find_positions(listed, question.order, out.within, question.query, prepared.folded);
        selection.reserve(found.selected.size());
        out.rows.reserve(found.selected.size());
        for (const search::Ranked& hit : found.selected) {
            // selection and out.rows grow together, here and in the branch below, so one position
            // means the same person in both.
            selection.emplace_back(listed[hit.position]);
            out.rows.push_back(ranked(hit));
        }
        out.elsewhere.reserve(found.elsewhere.size());
        for (const search::Ranked& hit : found.elsewhere) out.elsewhere.push_back(ranked(hit));
    } else {
        for (std::size_t position = 0; position < listed.size(); ++position) {
            // Without a query, rows keep their listed order and have no rank, and elsewhere stays
            // empty.
            if (!holds_every(listed[position], out.within)) continue;
            selection.emplace_back(listed[position]);
            out.rows.push_back(drawn_rows[position]);
        }
    }

    // Everyone, for the move sheet.
    out.destinations = drawn_rows;
    out.everyone = sat::u32(listed.size());

    // The sectioning the roster honours.
    std::optional<Sectioning> sectioning;
    if (question.group_by) {
        const std::optional<std::string> scope =
            reading.names.roster.scope_field ? std::optional<std::string>(reading.names.roster.scope_field->text())
                                             : std::nullopt;
        sectioning = Sectioning::of(reading.dimensions, *question.group_by, scope);
    }
    // If no sectioning results, group_by, group_scope and sections all stay empty.
    if (sectioning) {
        out.group_by = sectioning->by;
        out.group_scope = sectioning->scope;
    }

    // Group cards, and where the kept ones are drawn.
    std::map<Place, std::vector<std::string>> places;
    out.groups.reserve(prepared.cards.size());
    for (const Prepared::Card& prepared_card : prepared.cards) {
        GroupCard card{prepared_card.group, narrowed(prepared_card.identity, reading.names, out.within)};
        using Reading = matching::GroupReadingDto::Case;
        // Points into card, so it has to be used before card is moved into out.groups.
        const auto* resolved = card.group.which() == Reading::resolved ? &card.group.get<Reading::resolved>() : nullptr;
        // Every card is output, but only a kept, resolved one is given a place in a section.
        if (card.narrowed == Narrowed::kept && sectioning && resolved) {
            if (auto at = reading.names.roster.section_of(*sectioning, prepared_card.identity))
                places[Place{std::move(at->value), std::move(at->scope)}].push_back(resolved->key);
        }
        out.groups.push_back(std::move(card));
    }

    // Sections of the selection, then the places whose groups found no rows.
    if (sectioning) {
        const std::vector<Section> cut = sections(selection, *sectioning);
        out.sections.reserve(cut.size() + places.size());
        for (const Section& section : cut) {
            DrawnSection drawn{section_key(section.value, section.scope), section.value, section.scope, {}, {}};
            drawn.rows.reserve(section.rows.size());
            // Section positions count within the selection, not the whole roster, which is why
            // they index out.rows.
            for (std::uint64_t position : section.rows) drawn.rows.push_back(out.rows[position].key);
            if (auto place = places.find(Place{section.value, section.scope}); place != places.end()) {
                drawn.groups = std::move(place->second);
                // Erasing a place once its section has taken the groups leaves only places without
                // selected rows for the loop below.
                places.erase(place);
            }
            out.sections.push_back(std::move(drawn));
        }
        // A kept group whose people the query missed still gets a section, with its card and no
        // rows. These follow the others, in Place order.
        for (auto& [place, keys] : places)
            out.sections.push_back(
                DrawnSection{section_key(place.first, place.second), place.first, place.second, {}, std::move(keys)});
    }
    return out;
}

}  // namespace zev::roster::drawing
