/*
 * Tests how the subjects screen is drawn from a roster, its taps and flags, and a question made of
 * query, narrowing, order and sectioning. The School fixture holds one small roster, and its draw
 * method passes the current state to drawing::draw. Tests that need taps or flags set them on the
 * fixture first. Expectations compare row keys in order or index rows directly, so they depend on
 * the order in which the fixture lists its people.
 */
#include "core/roster/drawing.hpp"

#include <gtest/gtest.h>

#include "core/roster/tests/support/roster_fixture.hpp"

namespace zev::roster::drawing {
namespace ZEV_TEST_FILE {

using namespace std::string_literals;
using testing::dimension;
using testing::person;

DimensionField field(std::string_view text) { return DimensionField::try_from(text).value(); }

// Two schools; a person without a class; one without a family name and a
// negative id; a walk-up added at a camera and later created as subject 7.
struct School {
    // The order matters: tests read Gus as row 6, Fay as row 5 and Evans as row 4. North holds
    // four people and South three. Gus has no teacher and Evans has neither class nor teacher, so
    // the counts of deeper branches do not add up to those of their parents.
    std::vector<Listed> rows = Listed::everyone(
        {person(1, "Anne", "Smith", {{"Institution", "North"}, {"Group", "1a"}, {"Teacher", "Lee"}}),
         person(2, "Ben", "Jones", {{"Institution", "North"}, {"Group", "1a"}, {"Teacher", "Lee"}}),
         person(3, "Chlo\xc3\xa9", "Brown", {{"Institution", "North"}, {"Group", "2b"}, {"Teacher", "Roe"}}),
         person(4, "Dan", "Smith", {{"Institution", "South"}, {"Group", "1a"}, {"Teacher", "Kay"}}),
         person(5, " ", "Evans", {{"Institution", "South"}}),
         person(-6, "Fay", "", {{"Institution", "South"}, {"Group", "2b"}, {"Teacher", "Kay"}})},
        {testing::walk_up("w1", "Gus", "Hill", {{"Institution", "North"}, {"Group", "1a"}}, 7,
                          ProvisionalRef{DeviceId{"P"}, 3})});
    // Year has a single value, so it is not groupable and gives the tests a dimension that must be
    // left out.
    std::vector<GroupDimension> dimensions{dimension("Institution", {"North", "South"}),
                                           dimension("Group", {"1a", "2b"}),
                                           dimension("Teacher", {"Kay", "Lee", "Roe"}), dimension("Year", {"2026"})};
    std::vector<GroupPhotoField> photo_fields{{"group", field("Group")}, {"teacher", field("Teacher")}};
    // Must stay declared after the rows, dimensions and photo fields, because members are
    // initialised in declaration order and this one reads all three.
    matching::GroupNames names{GroupRoster{rows, dimensions, photo_fields, JobId{7}, field("Institution")},
                               {{"group", "Group"}, {"teacher", "Teacher"}},
                               "Institution"};
    // Empty unless a test fills them before calling draw.
    TapCounts taps;
    StandingKinds flags;

    Drawing draw(std::string_view query, std::vector<Group> within = {},
                 std::optional<std::string_view> group_by = std::nullopt,
                 SubjectOrder order = SubjectOrder::given_name) const {
        return drawing::draw(Reading{rows, dimensions, taps, flags, names}, Question{query, within, order, group_by});
    }
};

// Reduces rows to their keys, so that one comparison checks both which rows were drawn and their
// order.
std::vector<std::string> keys(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const Row& row : rows) out.push_back(row.key);
    return out;
}

// The walk-up keeps the key "walk-up:w1" although it was later created as subject 7.
const std::vector<std::string> everybody{"subject:1", "subject:2",  "subject:3", "subject:4",
                                         "subject:5", "subject:-6", "walk-up:w1"};

// White space alone must behave like no query at all.
TEST(SubjectsDrawing, NothingTypedOrNarrowedDrawsEveryoneInRosterOrder) {
    School school;
    for (std::string_view query : {"", "   "}) {
        SCOPED_TRACE(query);
        Drawing d = school.draw(query);
        EXPECT_EQ(keys(d.rows), everybody);
        EXPECT_EQ(keys(d.destinations), everybody);
        EXPECT_TRUE(d.elsewhere.empty());
        // Without a query there is no rank, which differs from rank 0, the best one.
        for (const Row& row : d.rows) EXPECT_FALSE(row.rank);
        EXPECT_EQ(d.everyone, 7u);
        EXPECT_EQ(d.arrangement, (std::vector<std::string>{"Institution", "Group", "Teacher"}));
        EXPECT_TRUE(d.sections.empty());
        EXPECT_FALSE(d.group_by);
    }
}

// The query matches someone in North while the narrowing asks for South, so a menu that followed
// either of them would show different counts.
TEST(SubjectsDrawing, MenuCountsEveryBranchOverTheWholeList) {
    School school;
    Drawing d = school.draw("anne", {{"Institution", "South"}});
    // Roots and `deeper` are indexes into the flat menu, which lists each branch before its
    // children. North is at 0 and its branches fill 1 to 4, so South starts at 5.
    EXPECT_EQ(d.roots, (std::vector<std::uint32_t>{0, 5}));
    std::vector<std::pair<std::string, std::uint32_t>> seen;
    for (const Branch& b : d.menu) seen.emplace_back(b.path.back().value, b.subjects);
    // Class 1a in North counts Anne, Ben and Gus, but Lee below it counts 2, since Gus has no
    // teacher. South counts 3 while its classes hold 1 each, since Evans has no class.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::uint32_t>>{{"North", 4},
                                                                        {"1a", 3},
                                                                        {"Lee", 2},
                                                                        {"2b", 1},
                                                                        {"Roe", 1},
                                                                        {"South", 3},
                                                                        {"1a", 1},
                                                                        {"Kay", 1},
                                                                        {"2b", 1},
                                                                        {"Kay", 1}}));
    // Only direct children are listed: 1a at 1 and 2b at 3. Index 2 is Lee, who belongs to 1a.
    EXPECT_EQ(d.menu[0].deeper, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(d.menu[9].path, (std::vector<Group>{{"Institution", "South"}, {"Group", "2b"}, {"Teacher", "Kay"}}));
}

// The narrowing is kept as far as it follows a path of the menu. A class without its school keeps
// nothing, the unknown class "9z" leaves just the school, and teacher Kay is cut because that name
// does not occur under North's 1a.
TEST(SubjectsDrawing, NarrowingIsTrimmedToWhatTheRosterHonours) {
    School school;
    struct Case {
        std::vector<Group> asked;
        std::vector<Group> within;
        std::string label;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {{{"Group", "1a"}}, {}, "", everybody},
        {{{"Institution", "North"}, {"Group", "2b"}},
         {{"Institution", "North"}, {"Group", "2b"}},
         "North \xc2\xb7 2b",
         {"subject:3"}},
        {{{"Institution", "South"}, {"Group", "9z"}},
         {{"Institution", "South"}},
         "South",
         {"subject:4", "subject:5", "subject:-6"}},
        {{{"Institution", "North"}, {"Group", "1a"}, {"Teacher", "Kay"}},
         {{"Institution", "North"}, {"Group", "1a"}},
         "North \xc2\xb7 1a",
         {"subject:1", "subject:2", "walk-up:w1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Drawing d = school.draw("", c.asked);
        EXPECT_EQ(d.within, c.within);
        EXPECT_EQ(d.within_label, c.label);
        EXPECT_EQ(keys(d.rows), c.rows);
        // Destinations stay the whole list whatever the narrowing.
        EXPECT_EQ(keys(d.destinations), everybody);
    }
}

// Hits in the other school are still reported, but apart from the selected rows.
TEST(SubjectsDrawing, HitsOutsideTheNarrowingGoElsewhereWithTheirRanks) {
    School school;
    Drawing smith = school.draw("smith", {{"Institution", "North"}});
    EXPECT_EQ(keys(smith.rows), (std::vector<std::string>{"subject:1"}));
    // Rank 1 is a word match: "anne smith" does not start with "smith", but one of its words does.
    EXPECT_EQ(smith.rows[0].rank, 1u);
    EXPECT_EQ(keys(smith.elsewhere), (std::vector<std::string>{"subject:4"}));
    EXPECT_EQ(smith.elsewhere[0].rank, 1u);

    Drawing dan = school.draw(" dan ", {{"Institution", "North"}});
    EXPECT_TRUE(dan.rows.empty());
    ASSERT_EQ(keys(dan.elsewhere), (std::vector<std::string>{"subject:4"}));
    // "dan smith" starts with "dan" once the spaces around the typed text are gone, so this is
    // rank 0.
    EXPECT_EQ(dan.elsewhere[0].rank, 0u);
    EXPECT_EQ(dan.destinations.size(), 7u);
}

TEST(SubjectsDrawing, RowsCarryTapsFlagsNamesAndDetail) {
    School school;
    // Gus has taps under both his subject id and his provisional reference. His row must add them,
    // 3 + 2 = 5, and take the later time, 900 rather than 500.
    school.taps = {{SubjectRef(SubjectId{7}), {3, 500}},
                   {SubjectRef(ProvisionalRef{DeviceId{"P"}, 3}), {2, 900}},
                   {SubjectRef(SubjectId{1}), {4294967295u, 10}}};
    // Both of Gus's references carry `absent`, which must appear once. The expected order also
    // differs from the order given here.
    school.flags = {{SubjectRef(SubjectId{7}), {event::FlagKind::reshoot_requested, event::FlagKind::absent}},
                    {SubjectRef(ProvisionalRef{DeviceId{"P"}, 3}), {event::FlagKind::absent}},
                    {SubjectRef(SubjectId{2}), {event::FlagKind::eyes_closed}}};
    Drawing d = school.draw("", {}, std::nullopt, SubjectOrder::family_name);
    // Family-name order changes how names are written, not where rows stand, so Gus is still at
    // index 6.
    const Row& gus = d.rows[6];
    EXPECT_EQ(gus.taps, 5u);
    EXPECT_EQ(gus.latest_tap_at_ms, 900);
    EXPECT_EQ(gus.flags, (std::vector<event::FlagKind>{event::FlagKind::absent, event::FlagKind::reshoot_requested}));
    EXPECT_EQ(gus.name, "Hill, Gus");
    EXPECT_EQ(gus.sort_key, "Hill Gus");
    EXPECT_EQ(gus.detail, "North \xc2\xb7 1a");
    // The largest 32-bit count must come through unchanged.
    EXPECT_EQ(d.rows[0].taps, 4294967295u);
    EXPECT_EQ(d.rows[1].flags, (std::vector<event::FlagKind>{event::FlagKind::eyes_closed}));
    // A row without taps has count 0 and no time at all.
    EXPECT_EQ(d.rows[2].taps, 0u);
    EXPECT_FALSE(d.rows[2].latest_tap_at_ms);
    // One part alone stands without a separator, in both orders.
    EXPECT_EQ(d.rows[4].name, "Evans");
    // The given name here is a single space, which trims to nothing and so leaves no separator
    // behind.
    EXPECT_EQ(d.rows[4].sort_key, "Evans");
    EXPECT_EQ(d.rows[5].key, "subject:-6");
    EXPECT_EQ(d.rows[5].name, "Fay");
    EXPECT_EQ(d.rows[5].detail, "South \xc2\xb7 2b \xc2\xb7 Kay");
    // The same person in given-name order is written with a space and no comma.
    EXPECT_EQ(school.draw("").rows[2].name, "Chlo\xc3\xa9 Brown");
}

// Device Q's reference and subject 99 match no row, so their taps count as 3 + 4 = 7. Subject 1's
// two taps belong to Anne's row and are left out.
TEST(SubjectsDrawing, UnnamedCountsOnlyTapsNoRowStandsFor) {
    School school;
    school.taps = {{SubjectRef(SubjectId{1}), {2, 1}},
                   {SubjectRef(ProvisionalRef{DeviceId{"Q"}, 1}), {3, 1}},
                   {SubjectRef(SubjectId{99}), {4, 1}}};
    EXPECT_EQ(unnamed(school.rows, school.taps), 7u);
    EXPECT_EQ(unnamed(school.rows, {}), 0u);
    Drawing d = school.draw("");
    // Taps without a row must not be added to someone else's.
    for (const Row& row : d.rows) EXPECT_EQ(row.taps, row.key == "subject:1" ? 2u : 0u);
}

// Year is refused for having one value and "Shoe size" for not being a dimension. Institution
// loses its scope because a field cannot keep itself apart, while Group is scoped by Institution.
TEST(SubjectsDrawing, SectioningIsTrimmedToWhatTheRosterHonours) {
    School school;
    struct Case {
        std::optional<std::string_view> asked;
        std::optional<std::string> by, scope;
    };
    const Case cases[] = {{std::nullopt, std::nullopt, std::nullopt},
                          {"Year", std::nullopt, std::nullopt},
                          {"Shoe size", std::nullopt, std::nullopt},
                          {"Institution", "Institution", std::nullopt},
                          {"Group", "Group", "Institution"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked.value_or("null"));
        Drawing d = school.draw("", {}, c.asked);
        EXPECT_EQ(d.group_by, c.by);
        EXPECT_EQ(d.group_scope, c.scope);
        // Sections are drawn exactly when the sectioning was honoured.
        EXPECT_EQ(d.sections.empty(), !c.by);
    }
}

TEST(SubjectsDrawing, SectionsHoldTheirRowsAndKeptGroups) {
    School school;
    Drawing d = school.draw("", {}, "Group");
    // The keys contain NUL bytes, so the `s` suffix is needed to keep the text after the first
    // one. An octal escape takes at most three digits, so "\0001a" is a NUL followed by "1a"; a
    // shorter escape would swallow the digit.
    const std::string g1a_north = "\0group\0group\0001a\0within\0North"s;
    std::vector<std::tuple<std::string, std::vector<std::string>, std::vector<std::string>>> seen;
    for (const DrawnSection& s : d.sections) seen.emplace_back(s.key, s.rows, s.groups);
    using Seen = decltype(seen);
    // Class 1a exists in both schools and gives two sections. Evans has no class and comes last
    // under the key "none", with no group cards.
    EXPECT_EQ(seen, (Seen{{"value\0001a\0within\0North"s, {"subject:1", "subject:2", "walk-up:w1"}, {g1a_north}},
                          {"value\0001a\0within\0South"s, {"subject:4"}, {"\0group\0group\0001a\0within\0South"s}},
                          {"value\0002b\0within\0North"s, {"subject:3"}, {"\0group\0group\0002b\0within\0North"s}},
                          {"value\0002b\0within\0South"s, {"subject:-6"}, {"\0group\0group\0002b\0within\0South"s}},
                          {"none", {"subject:5"}, {}}}));
    EXPECT_FALSE(d.sections.back().value);
    EXPECT_EQ(d.sections.back().scope, SectionScope::job());

    // The query leaves only Anne: the other kept groups still get sections,
    // without rows, after the row sections and in place order.
    Drawing anne = school.draw("anne", {}, "Group");
    seen.clear();
    for (const DrawnSection& s : anne.sections) seen.emplace_back(s.key, s.rows, s.groups);
    // The "none" section is gone: Evans does not match the query, and no group card calls for that
    // section.
    EXPECT_EQ(seen, (Seen{{"value\0001a\0within\0North"s, {"subject:1"}, {g1a_north}},
                          {"value\0001a\0within\0South"s, {}, {"\0group\0group\0001a\0within\0South"s}},
                          {"value\0002b\0within\0North"s, {}, {"\0group\0group\0002b\0within\0North"s}},
                          {"value\0002b\0within\0South"s, {}, {"\0group\0group\0002b\0within\0South"s}}}));

    // Sectioned by the scope itself: teacher and class cards fall under their school.
    Drawing by_school = school.draw("", {}, "Institution");
    ASSERT_EQ(by_school.sections.size(), 2u);
    // The key has no "within" part, because sectioning by Institution leaves no scope.
    EXPECT_EQ(by_school.sections[0].key, "value\0North"s);
    EXPECT_EQ(by_school.sections[0].groups.size(), 4u);  // 1a, 2b, Lee, Roe
}

// A card is hidden when its own field or its school contradicts the narrowing. It is `other` when
// the school fits but the narrowing says nothing about its field, as with the teachers in North.
// Roe is `other` even though that teacher's one pupil is in 2b, outside the narrowing.
TEST(SubjectsDrawing, GroupCardsAreKeptOtherOrHiddenByTheNarrowing) {
    School school;
    Drawing d = school.draw("", {{"Institution", "North"}, {"Group", "1a"}}, "Group");
    std::vector<std::pair<std::string, Narrowed>> seen;
    for (const GroupCard& card : d.groups) {
        using Reading = matching::GroupReadingDto::Case;
        using Scope = wire::SectionScopeDto::Case;
        // These checks must stop the test on failure, since the following lines read the case they
        // establish.
        ASSERT_EQ(card.group.which(), Reading::resolved);
        const auto& resolved = card.group.get<Reading::resolved>();
        ASSERT_EQ(resolved.scope.which(), Scope::named);
        seen.emplace_back(resolved.field + "/" + resolved.value + "/" + resolved.scope.get<Scope::named>().value,
                          card.narrowed);
    }
    using Seen = decltype(seen);
    // Photo-field order, then identity order (scope before value).
    EXPECT_EQ(seen, (Seen{{"group/1a/North", Narrowed::kept},
                          {"group/2b/North", Narrowed::hidden},
                          {"group/1a/South", Narrowed::hidden},
                          {"group/2b/South", Narrowed::hidden},
                          {"teacher/Lee/North", Narrowed::other},
                          {"teacher/Roe/North", Narrowed::other},
                          {"teacher/Kay/South", Narrowed::hidden}}));
    // Only the kept card is placed; "other" cards are drawn apart.
    ASSERT_EQ(d.sections.size(), 1u);
    EXPECT_EQ(d.sections[0].groups.size(), 1u);
    // Without a narrowing nothing is contradicted or left apart, so all cards are kept.
    for (const GroupCard& card : school.draw("").groups) EXPECT_EQ(card.narrowed, Narrowed::kept);
}

}  // namespace
}  // namespace zev::roster::drawing
