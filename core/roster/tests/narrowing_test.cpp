/*
 * Tests the path from a roster's dimensions to a filter the user can choose.
 * Arrangement::everything picks the usable levels, filter_menu builds the tree of values that
 * occur under them, and narrowing cuts a requested path down to one that the rows support. The
 * label helpers then turn such a path, or a subject's own groups, into text. Most tests share
 * Schools, whose rows include one without a school and one without a class.
 */
#include "core/roster/narrowing.hpp"

#include <gtest/gtest.h>

#include "core/roster/tests/support/roster_fixture.hpp"

namespace zev::roster {
namespace ZEV_TEST_FILE {

using testing::dimension;
using testing::person;
using testing::walk_up;

DimensionField level(std::string_view text) { return DimensionField::try_from(text).value(); }

struct Schools {
    // Year has a single value on purpose, so that it is left out of the arrangement.
    std::vector<GroupDimension> dimensions{dimension("School", {"North", "South"}),
                                           dimension("Class", {"2B", "3a", "3A"}), dimension("Year", {"2024"})};
    std::vector<Listed> rows = Listed::everyone(
        {person(1, "a", "", {{"School", "North"}, {"Class", "3a"}, {"Year", "2024"}}),
         person(2, "b", "", {{"School", "North"}, {"Class", "2B"}}),
         person(3, "c", "", {{"School", "South"}, {"Class", "3a"}}),
         person(4, "d", "", {{"School", "North"}, {"Class", "3a"}}), person(5, "e", "", {{"Class", "3A"}})},
        {walk_up("w", "f", "", {{"School", "South"}})});
};

TEST(Narrowing, ArrangementKeepsGroupableDimensionsInRosterOrder) {
    Schools s;
    EXPECT_EQ(Arrangement::everything(s.dimensions).levels,
              (std::vector<DimensionField>{level("School"), level("Class")}));
    // One value and no values are both too few to group by.
    std::vector<GroupDimension> flat{dimension("School", {"North"}), dimension("Class", {})};
    EXPECT_TRUE(Arrangement::everything(flat).levels.empty());
}

TEST(Narrowing, FilterMenuHasABranchOnlyWhereSomebodyIsSelected) {
    Schools s;
    FilterMenu menu = filter_menu(s.rows, Arrangement::everything(s.dimensions));
    std::vector<std::vector<Group>> paths;
    for (const FilterOption& option : menu.menu) paths.push_back(option.path);
    // The menu is a flat list with each branch directly before its deeper options. South has no 2B
    // since nobody there is in it, and the 3A of person 5 is absent because that person has no
    // school to descend through.
    const std::vector<std::vector<Group>> expected{
        {{"School", "North"}}, {{"School", "North"}, {"Class", "2B"}}, {{"School", "North"}, {"Class", "3a"}},
        {{"School", "South"}}, {{"School", "South"}, {"Class", "3a"}},
    };
    EXPECT_EQ(paths, expected);
    // roots and deeper hold positions in menu: 0 is North with its children at 1 and 2, and 3 is
    // South with its child at 4.
    EXPECT_EQ(menu.roots, (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(menu.menu[0].deeper, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(menu.menu[3].deeper, (std::vector<std::size_t>{4}));
    EXPECT_TRUE(menu.menu[1].deeper.empty());

    // Values differing only in case are two branches, upper case first.
    Arrangement by_class{{level("Class")}};
    FilterMenu classes = filter_menu(s.rows, by_class);
    // With Class as the first level, person 5 is reachable, which adds 3A next to 2B and 3a.
    ASSERT_EQ(classes.roots.size(), 3u);
    EXPECT_EQ(classes.menu[1].path.back().value, "3A");
    EXPECT_EQ(classes.menu[2].path.back().value, "3a");

    EXPECT_TRUE(filter_menu(s.rows, Arrangement{}).menu.empty());
}

TEST(Narrowing, RequestTrimmedToWhatTheRosterHonours) {
    Schools s;
    Arrangement arrangement = Arrangement::everything(s.dimensions);
    struct Case {
        std::string name;
        std::vector<Group> requested;
        std::vector<Group> honoured;
    };
    // The longest leading part that fits level by level is kept. For South then 2B the first step
    // holds, but nobody in South is in 2B, so the path stops at South. A wrong first step leaves
    // nothing, even if later steps would be valid.
    const Case cases[] = {
        {"whole", {{"School", "North"}, {"Class", "3a"}}, {{"School", "North"}, {"Class", "3a"}}},
        {"second level first", {{"Class", "3a"}}, {}},
        {"value nobody selected holds", {{"School", "South"}, {"Class", "2B"}}, {{"School", "South"}}},
        {"longer than arrangement",
         {{"School", "North"}, {"Class", "3a"}, {"Year", "2024"}},
         {{"School", "North"}, {"Class", "3a"}}},
        {"unknown first value", {{"School", "East"}, {"Class", "3a"}}, {}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(narrowing(s.rows, arrangement, c.requested), c.honoured);
    }
    // With no levels, even the request honoured in full above is reduced to nothing.
    EXPECT_TRUE(narrowing(s.rows, Arrangement{}, cases[0].requested).empty());
}

TEST(Narrowing, LabelAndDetailJoinValuesWithMiddleDot) {
    const std::vector<Group> narrowed{{"School", "North"}, {"Class", "2B"}};
    // The bytes c2 b7 are the UTF-8 form of the middle dot.
    EXPECT_EQ(narrowing_label(narrowed), "North \xc2\xb7 2B");
    EXPECT_EQ(narrowing_label({}), "");
    const std::vector<DimensionField> levels{level("School"), level("Class")};
    // Room is not among the levels and is ignored, and the missing School leaves no stray
    // separator in front.
    const std::vector<Group> class_only{{"Class", "2B"}, {"Room", "4"}};
    EXPECT_EQ(group_detail_on(class_only, levels), "2B");
    EXPECT_EQ(group_detail_on(narrowed, levels), "North \xc2\xb7 2B");
    EXPECT_EQ(group_detail_on({}, levels), "");
}

}  // namespace
}  // namespace zev::roster
