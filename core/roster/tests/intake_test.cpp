/*
 * Exercises from_subjects, which takes a list of subjects and the wanted group fields and returns
 * either a Roster or a RosterError. Most tests go through take_in, which unwraps the result, and
 * then look at the subjects, dimensions and issues it holds. Repeated ids, differing spellings and
 * blank values are settled during intake, so the expected values are often not the text that was
 * passed in. The refusal tests call from_subjects directly to look at the error.
 */
#include "core/roster/intake.hpp"

#include <gtest/gtest.h>

#include "core/roster/tests/support/roster_fixture.hpp"

namespace zev::roster {
namespace ZEV_TEST_FILE {

using testing::person;

// The order matters: tests index roster.dimensions by it, so 0 is Institution, 1 is Group and 2 is
// Teacher.
const std::vector<std::string> platform_fields{"Institution", "Group", "Teacher"};

// A refusal is recorded as a failure with its message, and an empty Roster is returned so that the
// error is never dereferenced. ASSERT_TRUE cannot be used here, because it needs a function
// returning void.
Roster take_in(std::vector<Subject> subjects, const std::vector<std::string>& fields = platform_fields) {
    auto roster = from_subjects(std::move(subjects), fields, Capabilities{});
    EXPECT_TRUE(roster) << (roster ? "" : roster.error().message());
    return roster ? std::move(*roster) : Roster{};
}

// Yields at most one value per subject and skips those without the field, so the result can be
// shorter than the subject list.
std::vector<std::string> values_held(const Roster& roster, std::string_view field) {
    std::vector<std::string> out;
    for (const Subject& s : roster.subjects)
        if (const std::string* v = value_on(s.groups, field)) out.push_back(*v);
    return out;
}

TEST(RosterIntake, KeepsFirstOfARepeatedIdAndIgnoresTheRepeatsGroups) {
    Roster roster = take_in({person(7, "A", "One", {{"Group", "3a"}}), person(8, "B", "Two", {{"Group", "3A"}}),
                             person(7, "C", "Three", {{"Group", "3A"}})});
    ASSERT_EQ(roster.subjects.size(), 2u);
    EXPECT_EQ(roster.subjects[0].given_name, "A");
    EXPECT_EQ(roster.subjects[1].id, SubjectId{8});
    // Without the dropped 7's vote the tie goes to the spelling seen first.
    EXPECT_EQ(values_held(roster, "Group"), (std::vector<std::string>{"3a", "3a"}));
    // The repeat is reported ahead of the issues for Institution and Teacher, for which nobody
    // here has a value.
    EXPECT_EQ(roster.issues.front(), (IngestIssue{IngestIssue::RepeatedSubjectId{std::nullopt, SubjectId{7}}}));
}

TEST(RosterIntake, SettlesOneSpellingPerValue) {
    struct Case {
        std::vector<std::string> spellings;
        std::string chosen;
    };
    // In the third case whitespace is cleaned as well: " Class  4 " becomes "Class 4", ties one to
    // one with "class 4", and wins as the first seen.
    const Case cases[] = {
        {{"3a", "3A", "3A"}, "3A"},  // the most common spelling wins
        {{"3a", "3A"}, "3a"},        // a tie goes to the spelling seen first
        {{" Class  4 ", "class 4"}, "Class 4"},
        {{"\xce\xa3\xce\x91\xce\xa3", "\xcf\x83\xce\xb1\xcf\x82"}, "\xce\xa3\xce\x91\xce\xa3"},  // ΣΑΣ / σας: one key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        std::vector<Subject> subjects;
        std::int64_t id = 1;
        // Each spelling goes to a subject with a fresh id, since a repeated id would be dropped
        // and lose its vote.
        for (const std::string& s : c.spellings) subjects.push_back(person(id++, "n", "m", {{"Group", s}}));
        Roster roster = take_in(std::move(subjects));
        for (const std::string& held : values_held(roster, "Group")) EXPECT_EQ(held, c.chosen);
        // However many spellings came in, the dimension ends up with one value, the same text the
        // subjects now hold.
        EXPECT_EQ(roster.dimensions[1].values, (std::vector<std::string>{c.chosen}));
    }
}

TEST(RosterIntake, FullTieGoesToTheLaterSpellingInByteOrder) {
    // One subject holding two spellings of one value: same count, same first.
    Roster roster = take_in({person(1, "n", "m", {{"Group", "3A"}, {"Group", "3a"}})});
    // Lower-case a is byte 0x61 and upper-case A is 0x41, so "3a" is the later of the two and
    // wins.
    EXPECT_EQ(values_held(roster, "Group"), (std::vector<std::string>{"3a"}));
}

TEST(RosterIntake, DropsBlankGroupsAndReportsNamelessSubjects) {
    Roster roster = take_in({person(1, "", "", {{"Group", "   "}, {"Institution", "X"}}), person(2, " ", "", {}),
                             person(3, "A", "B", {{"Institution", "Y"}})});
    // The blank Group is removed from the subject itself, not just left out of the dimension.
    EXPECT_EQ(roster.subjects[0].groups, (std::vector<Group>{{"Institution", "X"}}));
    // The whole list is compared, so order counts: subject issues first, then dimensions in field
    // order. Subject 2, whose given name is a single space, appears in no issue.
    const std::vector<IngestIssue> issues{
        IngestIssue{IngestIssue::SubjectWithoutName{std::nullopt, SubjectId{1}}},
        IngestIssue{IngestIssue::DimensionWithoutValues{"Group"}},
        IngestIssue{IngestIssue::DimensionWithoutValues{"Teacher"}},
    };
    EXPECT_EQ(roster.issues, issues);
    // A dimension nobody has a value for stays in the roster with an empty list, which keeps the
    // positions of the others stable.
    ASSERT_EQ(roster.dimensions.size(), 3u);
    EXPECT_EQ(roster.dimensions[0].values, (std::vector<std::string>{"X", "Y"}));
    EXPECT_TRUE(roster.dimensions[2].values.empty());
}

TEST(RosterIntake, DimensionValuesInByteOrderAndForeignFieldsKept) {
    Roster roster =
        take_in({person(1, "a", "", {{"Group", "apple"}, {"Room", "12"}}), person(2, "b", "", {{"Group", "Zebra"}}),
                 person(3, "c", "", {{"Group", "1a"}}), person(4, "d", "", {{"Group", "10b"}})});
    // Plain byte order, neither numeric nor alphabetical: "10b" precedes "1a" because 0 sorts
    // before a, and "Zebra" precedes "apple" because upper case sorts before lower case.
    EXPECT_EQ(roster.dimensions[1].values, (std::vector<std::string>{"10b", "1a", "Zebra", "apple"}));
    // Room is not among the requested fields, so it makes no dimension, but the subject keeps it.
    EXPECT_EQ(roster.subjects[0].groups[1], (Group{"Room", "12"}));
    EXPECT_FALSE(roster.dimensions[1].column);
}

TEST(RosterIntake, RefusesUnusableDimensionsThenEmptyLists) {
    auto repeated = from_subjects({person(1, "a", "b")}, std::vector<std::string>{"Group", "Group"}, Capabilities{});
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error(), RosterError::unusable_dimension("Group"));
    // There are no subjects here either, yet the error names the empty field: fields are checked
    // before the subject list.
    auto empty_field = from_subjects({}, std::vector<std::string>{"Group", ""}, Capabilities{});
    EXPECT_EQ(empty_field.error(), RosterError::unusable_dimension(""));
    auto nobody = from_subjects({}, platform_fields, Capabilities{});
    EXPECT_EQ(nobody.error(), RosterError::no_subjects());
}

TEST(RosterIntake, CopiesCapabilities) {
    Capabilities caps;
    caps.pull_roster = true;
    caps.max_subjects_per_image = 4;
    auto roster = from_subjects({person(1, "a", "b")}, platform_fields, caps);
    ASSERT_TRUE(roster);
    // Equality is asserted on the whole object, not just on the two members set above.
    EXPECT_EQ(roster->capabilities, caps);
}

}  // namespace
}  // namespace zev::roster
