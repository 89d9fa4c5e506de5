/*
 * Checks which decision lines stand for each photo and what adjudications follow from them. Small
 * builders make the lines, and `standing_of` turns the answer into line numbers, so a table can
 * state which line should win. The second test takes the standing lines on to their destinations.
 */
#include "desktop/src/scan/assign.hpp"

#include <gtest/gtest.h>

namespace zev::scan {
namespace ZEV_TEST_FILE {

SubjectRef person(std::int64_t id) { return SubjectRef(SubjectId{id}); }
WireGroup group(std::int64_t anchor, std::string_view field) {
    return WireGroup{SubjectId{anchor}, DimensionField::try_from(field).value()};
}
// `from` and `from_group` say where the matcher had filed the photo, and a move that leads back
// there cancels out. The instant is 1 unless given, so most lines tie on time and only their order
// tells them apart.
Decision move(std::string photo, std::optional<WireMovedTo> to, std::vector<SubjectRef> from,
              std::optional<WireGroup> from_group = std::nullopt, std::int64_t at = 1) {
    return Decision{std::move(photo), std::move(to), std::move(from), std::move(from_group), at, DecisionKind::Moved};
}
// Destination and origin are the same person. As a move this line would put the photo back and not
// stand; its kind is what keeps it standing.
Decision confirm(std::string photo, SubjectRef to) {
    return Decision{std::move(photo), WireMovedTo(to), {to}, std::nullopt, 1, DecisionKind::Confirmed};
}

// The photo's standing line, as an index into `lines`, or -1.
std::map<std::string, int> standing_of(const std::vector<Decision>& lines) {
    std::map<std::string, int> out;
    // The subtraction relies on `standing` handing out pointers into `lines` itself; pointers to
    // copies would make the index meaningless.
    for (const auto& [photo, line] : assign::standing(lines)) out.emplace(std::string(photo), int(line - lines.data()));
    return out;
}

TEST(StandingDecisions, TheLastLinePerPhotoStandsUnlessItPutsBack) {
    struct Case {
        const char* what;
        std::vector<Decision> lines;
        std::map<std::string, int> standing;
    };
    const auto moved = move("p", WireMovedTo(person(5)), {person(1)});
    const std::vector<Case> cases = {
        {"no lines", {}, {}},
        {"two moves", {moved, move("p", WireMovedTo(person(6)), {person(1)})}, {{"p", 1}}},
        {"moved back to the matcher's filing", {moved, move("p", WireMovedTo(person(1)), {person(1)})}, {}},
        {"a move and its withdrawal", {moved, *moved.withdrawing(9)}, {}},
        {"a confirmation agreeing with the matcher", {confirm("p", person(1))}, {{"p", 0}}},
        {"a move to nobody from nobody", {move("p", std::nullopt, {})}, {{"p", 0}}},
        {"a group photo to its own group", {move("p", WireMovedTo(group(3, "Group")), {}, group(3, "Group"))}, {}},
        {"to another anchor", {move("p", WireMovedTo(group(4, "Group")), {}, group(3, "Group"))}, {{"p", 0}}},
        {"to another field", {move("p", WireMovedTo(group(3, "Class")), {}, group(3, "Group"))}, {{"p", 0}}},
        {"to a person while under a group",
         {move("p", WireMovedTo(person(1)), {person(1)}, group(3, "Group"))},
         {{"p", 0}}},
        {"interleaved photos",
         {move("b", WireMovedTo(person(2)), {}), moved, move("b", WireMovedTo(person(3)), {}),
          move("a", WireMovedTo(person(4)), {})},
         {{"a", 3}, {"b", 2}, {"p", 1}}},
        {"equal instants: file order decides",
         {move("p", WireMovedTo(person(7)), {}, std::nullopt, 5),
          move("p", WireMovedTo(person(8)), {}, std::nullopt, 5)},
         {{"p", 1}}},
        {"a later move after a confirmation", {confirm("p", person(1)), moved}, {{"p", 1}}},
    };
    for (const auto& c : cases) {
        // Names the failing case, as all of them share one expectation.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(standing_of(c.lines), c.standing);
    }
}

TEST(StandingDecisions, AdjudicationsNameEachStandingDestination) {
    const std::vector<Decision> lines = {move("c", std::nullopt, {person(1)}),
                                         move("a", WireMovedTo(group(3, "Group")), {person(1)}),
                                         move("b", WireMovedTo(SubjectRef(ProvisionalRef{DeviceId{"P"}, 4})), {}),
                                         move("d", WireMovedTo(person(1)), {person(1)})};
    // The result is in photo order, though c comes first in the lines. A move to nobody still
    // yields an entry, with no destination, while d returns to the matcher's own person and yields
    // none.
    const std::vector<matching::Adjudication> expected = {
        {matching::Destination{GroupTarget{SubjectId{3}, DimensionField::try_from("Group").value()}}, "a"},
        {matching::Destination{SubjectRef(ProvisionalRef{DeviceId{"P"}, 4})}, "b"},
        {std::nullopt, "c"},
    };
    EXPECT_EQ(assign::adjudications(lines), expected);
}

}  // namespace
}  // namespace zev::scan
