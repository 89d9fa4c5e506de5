/*
 * Covers the row list that Listed::everyone builds from roster subjects and walk-ups, and the
 * sections that such rows are cut into. Sectioning::of first reduces a requested cut to what the
 * dimensions support; sections then groups rows by value and scope. A Section stores indices into
 * the range it was given, so the order of the rows matters to its expected contents.
 */
#include "core/roster/listing.hpp"

#include <gtest/gtest.h>

#include "core/roster/sections.hpp"
#include "core/roster/tests/support/roster_fixture.hpp"

namespace zev::roster {
namespace ZEV_TEST_FILE {

using testing::person;
using testing::walk_up;

// Builds the provisional reference of a walk-up, the part of filed_under that exists before any id
// is issued.
ProvisionalRef tap(std::string device, std::uint64_t seq) { return ProvisionalRef{DeviceId{std::move(device)}, seq}; }

std::vector<std::string> keys_of(const std::vector<Listed>& rows) {
    std::vector<std::string> keys;
    for (const Listed& row : rows) keys.push_back(row.key());
    return keys;
}

TEST(Listing, RosterFirstThenWalkUpsNotOnItWithFirstKeyKept) {
    auto rows =
        Listed::everyone({person(12, "A", "a"), person(13, "B", "b")},
                         {walk_up("wa", "Al", "x", {}, 12, tap("p", 1)), walk_up("wb", "Bo", "y", {}, {}, tap("p", 2)),
                          walk_up("wb", "Bo2", "y", {}, {}, tap("p", 3)), walk_up("wc", "Cy", "z", {}, 99, tap("q", 1)),
                          walk_up("wa", "Again", "x", {}, {}, tap("q", 2))});
    // The first wa was issued id 12, which is on the roster, so it is not listed twice. The later
    // wa is left out as well although it has no id. Id 99 is not on the roster, so wc stays.
    EXPECT_EQ(keys_of(rows), (std::vector<std::string>{"subject:12", "subject:13", "walk-up:wb", "walk-up:wc"}));
    EXPECT_EQ(rows[2].given_name(), "Bo");

    // With both references present, the provisional one comes before the issued id.
    EXPECT_EQ(rows[3].filed_under(), (std::vector<SubjectRef>{tap("q", 1), SubjectId{99}}));
    EXPECT_EQ(rows[2].filed_under(), (std::vector<SubjectRef>{tap("p", 2)}));
    EXPECT_EQ(rows[0].filed_under(), (std::vector<SubjectRef>{SubjectId{12}}));
    // A walk-up with neither a provisional reference nor an issued id is filed under nothing.
    EXPECT_TRUE(Listed(walk_up("wd", "D", "d")).filed_under().empty());
    EXPECT_EQ(rows[3].issued_id(), SubjectId{99});
    EXPECT_FALSE(rows[2].issued_id());
    EXPECT_TRUE(Listed::everyone({}, {}).empty());
}

TEST(Sections, SectioningTrimsWhatTheRosterCannotHonour) {
    std::vector<GroupDimension> dims{testing::dimension("Institution", {"X", "Y"}),
                                     testing::dimension("Group", {"2b", "3a"}),
                                     testing::dimension("Teacher", {"Ms A"})};
    // One value cannot divide a roster, so Teacher gives no sectioning; Room is not a dimension at
    // all.
    EXPECT_FALSE(Sectioning::of(dims, "Teacher", std::nullopt));
    EXPECT_FALSE(Sectioning::of(dims, "Room", std::nullopt));
    // An unusable scope is dropped without refusing the cut. Here it repeats the section field,
    // and on the next check it has a single value.
    EXPECT_EQ(Sectioning::of(dims, "Group", std::string("Group")), (Sectioning{"Group", std::nullopt}));
    EXPECT_EQ(Sectioning::of(dims, "Group", std::string("Teacher")), (Sectioning{"Group", std::nullopt}));
    EXPECT_EQ(Sectioning::of(dims, "Group", std::string("Institution")), (Sectioning{"Group", "Institution"}));
}

TEST(Sections, CutByValueThenScopeWithValuelessRowsLast) {
    // Indices 0 to 5 are the persons in order and 6 is the walk-up. Person 6 holds two classes,
    // and the first one, 3a, decides the section.
    std::vector<Listed> rows = Listed::everyone(
        {person(1, "a", "", {{"Institution", "X"}, {"Group", "3a"}}),
         person(2, "b", "", {{"Institution", "Y"}, {"Group", "3a"}}), person(3, "c", "", {{"Group", "3a"}}),
         person(4, "d", "", {{"Institution", "X"}, {"Group", "2b"}}), person(5, "e", "", {{"Institution", "X"}}),
         person(6, "f", "", {{"Group", "3a"}, {"Group", "2b"}, {"Institution", "Y"}})},
        {walk_up("w", "g", "", {{"Group", "2b "}})});
    auto cut = sections(rows, Sectioning{"Group", "Institution"});
    // Values are compared as they stand, so "2b " with its trailing space is a section apart from
    // "2b". Person 5 has an institution but no class, and goes to the last section under the job
    // scope, not under X.
    const std::vector<Section> expected{
        {"2b", SectionScope::named("X"), {3}},   {"2b ", SectionScope::unassigned(), {6}},
        {"3a", SectionScope::named("X"), {0}},   {"3a", SectionScope::named("Y"), {1, 5}},
        {"3a", SectionScope::unassigned(), {2}}, {std::nullopt, SectionScope::job(), {4}},
    };
    EXPECT_EQ(cut, expected);

    auto unscoped = sections(rows, Sectioning{"Group", std::nullopt});
    ASSERT_EQ(unscoped.size(), 4u);
    // Dropping the scope joins the three 3a sections, with row indices still ascending.
    EXPECT_EQ(unscoped[2], (Section{"3a", SectionScope::job(), {0, 1, 2, 5}}));

    // Indices count positions in the range passed in, not in rows: rows[0] stands second here and
    // is reported as 1.
    std::vector<std::reference_wrapper<const Listed>> shown{rows[4], rows[0]};
    EXPECT_EQ(sections(shown, Sectioning{"Group", std::nullopt}),
              (std::vector<Section>{{"3a", SectionScope::job(), {1}}, {std::nullopt, SectionScope::job(), {0}}}));
}

TEST(Sections, ScopeOrderIsJobNamedUnassigned) {
    // Even an empty name sorts after the job scope, so the kind of scope is compared before its
    // text.
    EXPECT_LT(SectionScope::job(), SectionScope::named(""));
    EXPECT_LT(SectionScope::named("A"), SectionScope::named("a"));
    EXPECT_LT(SectionScope::named("zzz"), SectionScope::unassigned());
}

}  // namespace
}  // namespace zev::roster
