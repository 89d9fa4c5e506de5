/*
 * Checks how a GroupRoster turns a target, made of a photo field and one anchor id, into the
 * identity of the anchor's group, and how identities map to destinations and sections. Fixture
 * owns the rows, dimensions and photo fields, and roster() builds the object under test from them.
 * The tests then compare resolve, destinations and section_of with identities built by hand. Tests
 * that change the dimensions do so first and call roster() afterwards, because the count of
 * institutions decides whether groups are scoped.
 */
#include "core/roster/group_photo.hpp"

#include <gtest/gtest.h>

#include "core/roster/tests/support/roster_fixture.hpp"

namespace zev::roster {
namespace ZEV_TEST_FILE {

using testing::dimension;
using testing::person;
using testing::walk_up;

// The text must be one that try_from accepts, since value() is taken without a check.
DimensionField field(std::string_view text) { return DimensionField::try_from(text).value(); }
GroupTarget target(std::int64_t anchor, std::string_view photo_field) {
    return GroupTarget{SubjectId{anchor}, field(photo_field)};
}

// Two schools sharing a class name; a person without a school; a blank class;
// walk-ups with and without an issued id.
struct Fixture {
    // Id 20 stands before 10 in the same class, so the smallest id and the first row differ. Only
    // w1 carries an issued id (99); w2 is the sole member of 6d and has none.
    std::vector<Listed> rows = Listed::everyone(
        {person(20, "a", "", {{"Institution", "Oak"}, {"Group", "3a"}, {"Teacher", "Ms Green"}}),
         person(10, "b", "", {{"Institution", "Oak"}, {"Group", "3a"}}),
         person(30, "c", "", {{"Institution", "Elm"}, {"Group", "3a"}}), person(40, "d", "", {{"Group", "4b"}}),
         person(50, "e", "", {{"Institution", "Elm"}, {"Group", "  "}})},
        {walk_up("w1", "f", "", {{"Institution", "Elm"}, {"Group", "5c"}}, 99),
         walk_up("w2", "g", "", {{"Institution", "Elm"}, {"Group", "6d"}})});
    // Institution lists two values, which is what makes groups scoped by institution; one test
    // cuts it down to a single value.
    std::vector<GroupDimension> dimensions{dimension("Institution", {"Elm", "Oak"}),
                                           dimension("Group", {"3a", "4b", "5c"}), dimension("Teacher", {"Ms Green"})};
    std::vector<GroupPhotoField> photo_fields{{"group", field("Group")}, {"teacher", field("Teacher")}};
    // Job 7 has to agree with the job in identity(), or no comparison would match. Institution is
    // passed as the scope field.
    GroupRoster roster() const { return GroupRoster{rows, dimensions, photo_fields, JobId{7}, field("Institution")}; }
};

GroupIdentity identity(SectionScope scope, std::string photo_field, std::string value) {
    return GroupIdentity{JobId{7}, std::move(scope), std::move(photo_field), std::move(value)};
}

TEST(GroupPhotos, ResolveReadsTheAnchorsGroupOrSaysWhy) {
    Fixture f;
    GroupRoster roster = f.roster();
    // Person 20 is in Oak and 3a, so the Elm class that is also called 3a stays a separate
    // identity.
    EXPECT_EQ(roster.resolve(target(20, "group")), identity(SectionScope::named("Oak"), "group", "3a"));
    // Two members of one group give equal identities, so the anchor picks out a group without
    // becoming part of its identity.
    EXPECT_EQ(roster.resolve(target(10, "group")), roster.resolve(target(20, "group")));
    // Person 40 holds no institution while the roster has two, which gives the unassigned scope
    // and not the job scope.
    EXPECT_EQ(roster.resolve(target(40, "group")), identity(SectionScope::unassigned(), "group", "4b"));
    // The id issued to walk-up w1 works as an anchor just like a roster id.
    EXPECT_EQ(roster.resolve(target(99, "group")), identity(SectionScope::named("Elm"), "group", "5c"));
    // The institution scope applies to every photo field's dimension but its own.
    EXPECT_EQ(roster.resolve(target(20, "teacher")), identity(SectionScope::named("Oak"), "teacher", "Ms Green"));
    // The three failures differ: id 11 belongs to no row, person 50 has a Group of spaces that
    // counts as no value, and person 10 has no Teacher at all.
    EXPECT_EQ(roster.resolve(target(11, "group")).error(), Unresolved::anchor_absent);
    EXPECT_EQ(roster.resolve(target(50, "group")).error(), Unresolved::no_value);
    EXPECT_EQ(roster.resolve(target(10, "teacher")).error(), Unresolved::no_value);

    std::vector<GroupPhotoField> only_group{f.photo_fields[0]};
    // With teacher no longer offered, the field is judged before the anchor: id 11 is absent too,
    // yet the answer is still field_not_offered.
    roster.photo_fields = only_group;
    EXPECT_EQ(roster.resolve(target(20, "teacher")).error(), Unresolved::field_not_offered);
    EXPECT_EQ(roster.resolve(target(11, "teacher")).error(), Unresolved::field_not_offered);
}

TEST(GroupPhotos, DestinationsOnePerGroupAnchoredAtTheSmallestId) {
    Fixture f;
    auto destinations = f.roster().destinations();
    std::vector<std::pair<GroupIdentity, std::int64_t>> got;
    for (const auto& d : destinations) {
        EXPECT_EQ(d.target.field.text(), d.identity.field);
        got.emplace_back(d.identity, d.target.anchor.value);
    }
    // Order follows the photo fields first, then scope with unassigned last, then value. Oak's 3a
    // is anchored at 10 although row 20 comes earlier. Class 6d is missing because its one member
    // has no id to anchor at, and the blank class of person 50 yields nothing.
    const std::vector<std::pair<GroupIdentity, std::int64_t>> expected{
        {identity(SectionScope::named("Elm"), "group", "3a"), 30},
        {identity(SectionScope::named("Elm"), "group", "5c"), 99},
        {identity(SectionScope::named("Oak"), "group", "3a"), 10},
        {identity(SectionScope::unassigned(), "group", "4b"), 40},
        {identity(SectionScope::named("Oak"), "teacher", "Ms Green"), 20},
    };
    EXPECT_EQ(got, expected);
}

TEST(GroupPhotos, NoScopeWhenTheScopeDimensionHasOneValue) {
    Fixture f;
    // The rows still mention Elm; it is the dimension's single value that switches scoping off.
    // Both 3a classes then merge under the job scope.
    f.dimensions[0].values = {"Oak"};
    GroupRoster roster = f.roster();
    EXPECT_EQ(roster.resolve(target(30, "group")), identity(SectionScope::job(), "group", "3a"));
    EXPECT_EQ(roster.destinations().front().identity, identity(SectionScope::job(), "group", "3a"));
    // The merged 3a holds ids 10, 20 and 30, so the anchor is 10.
    EXPECT_EQ(roster.destinations().front().target.anchor, SubjectId{10});
}

TEST(GroupPhotos, SectionOfFollowsTheSectioning) {
    Fixture f;
    GroupRoster roster = f.roster();
    const GroupIdentity oak_3a = identity(SectionScope::named("Oak"), "group", "3a");
    const GroupIdentity loose_4b = identity(SectionScope::unassigned(), "group", "4b");
    const GroupIdentity unscoped_teacher = identity(SectionScope::job(), "teacher", "Ms Green");

    // Cut by class within institution, the group's value becomes the section value and its scope
    // the section scope.
    EXPECT_EQ(roster.section_of(Sectioning{"Group", "Institution"}, oak_3a),
              (SectionAt{"3a", SectionScope::named("Oak")}));
    // Cut by class alone, a 3a section would mix Oak and Elm, so the Oak group has no section of
    // its own.
    EXPECT_FALSE(roster.section_of(Sectioning{"Group", std::nullopt}, oak_3a));
    // Cut by institution, the group's scope turns into the section value: Oak's 3a lies inside the
    // Oak section.
    EXPECT_EQ(roster.section_of(Sectioning{"Institution", std::nullopt}, oak_3a),
              (SectionAt{"Oak", SectionScope::job()}));
    // An unassigned group does have a section here, the one for rows without a value. That differs
    // from the empty results below, where no section fits.
    EXPECT_EQ(roster.section_of(Sectioning{"Institution", std::nullopt}, loose_4b),
              (SectionAt{std::nullopt, SectionScope::job()}));
    // A job-scoped identity does not tell which institution it belongs to.
    EXPECT_FALSE(roster.section_of(Sectioning{"Institution", std::nullopt}, unscoped_teacher));
    // Teacher is neither the dimension of this group's photo field nor its scope, so nothing
    // places the group.
    EXPECT_FALSE(roster.section_of(Sectioning{"Teacher", std::nullopt}, oak_3a));
    EXPECT_FALSE(roster.section_of(Sectioning{"Group", "Institution"}, identity(SectionScope::job(), "room", "1")));

    // Sections of the rows and the group's section name the same pair.
    auto cut = sections(f.rows, Sectioning{"Group", "Institution"});
    // The 4b group is used because its unassigned scope must come out the same from both routes,
    // the rows and the identity.
    auto at = roster.section_of(Sectioning{"Group", "Institution"}, loose_4b);
    ASSERT_TRUE(at);
    EXPECT_TRUE(std::any_of(cut.begin(), cut.end(),
                            [&](const Section& s) { return s.value == at->value && s.scope == at->scope; }));

    f.dimensions[0].values = {"Oak"};
    GroupRoster unscoped = f.roster();
    // Without institution scoping, a cut by class alone does match the group, unlike the same cut
    // for oak_3a above.
    EXPECT_EQ(unscoped.section_of(Sectioning{"Group", std::nullopt}, identity(SectionScope::job(), "group", "3a")),
              (SectionAt{"3a", SectionScope::job()}));
}

}  // namespace
}  // namespace zev::roster
