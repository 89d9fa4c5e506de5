/*
 * Pins what the GotPhoto provider states about itself, how it reads one page of subject records,
 * and how it builds a roster. All of it runs on literals, with no request sent.
 */
#include "provider/gotphoto.hpp"

#include <gtest/gtest.h>

namespace zev::provider {
namespace ZEV_TEST_FILE {

TEST(GotPhotoProvider, StatesThePlatformsFieldsAndRules) {
    GotPhoto gotphoto;
    // Called through the base class, the way code that knows just the interface would reach it.
    const Provider& provider = gotphoto;
    EXPECT_EQ(provider.dimension_fields(), (std::vector<std::string>{"Institution", "Group", "Teacher"}));
    EXPECT_EQ(provider.scope_field().text(), "Institution");
    auto photo_fields = provider.group_photo_fields();
    ASSERT_EQ(photo_fields.size(), 2u);
    EXPECT_EQ(photo_fields[0].field, "group");
    EXPECT_EQ(photo_fields[0].dimension.text(), "Group");
    EXPECT_EQ(photo_fields[1].field, "teacher");
    EXPECT_EQ(photo_fields[1].dimension.text(), "Teacher");

    roster::Capabilities caps = provider.capabilities();
    EXPECT_TRUE(caps.pull_roster && caps.list_jobs && caps.create_subject && caps.creation_makes_findable &&
                caps.edit_subject);
    EXPECT_FALSE(caps.requires_column_mapping || caps.attest_actor);
    // An unset limit, not a limit of zero.
    EXPECT_FALSE(caps.max_subjects_per_image);

    CommitCapabilities commit = provider.commit_capabilities();
    EXPECT_EQ(commit.embed, (roster::Embed{"CODE=", 12}));
    EXPECT_EQ(commit.upload.album_fields, (std::vector<std::string>{"Group", "Teacher"}));
    EXPECT_EQ(commit.upload.separator, " - ");
    EXPECT_EQ(commit.upload.name_limit, 120u);
    EXPECT_EQ(commit.upload.max_subjects, 50u);
    // Both kinds of slash become a hyphen, each on its own.
    EXPECT_EQ(commit.upload.stored_name("3a/3b\\c"), "3a-3b-c");
}

TEST(GotPhotoProvider, ParsesSubjectRecordsIntoSubjects) {
    GotPhoto provider;
    // An empty teacher and a null group or institution left out give no group entry at all, while
    // a null first name becomes empty text. The extra identifier field does not disturb the
    // reading.
    auto subjects = provider.parse_subjects(
        R"([{"id":5,"first_name":"Anne","last_name":"Smith","institution":"Oak","group":"3a","teacher":"",)"
        R"("identifier":"x"},{"id":6,"first_name":null,"last_name":"Lee","group":null,"teacher":"Ms Green"}])");
    ASSERT_TRUE(subjects) << subjects.error().message();
    ASSERT_EQ(subjects->size(), 2u);
    EXPECT_EQ((*subjects)[0],
              (roster::Subject{SubjectId{5}, "Anne", "Smith", {{"Institution", "Oak"}, {"Group", "3a"}}}));
    EXPECT_EQ((*subjects)[1], (roster::Subject{SubjectId{6}, "", "Lee", {{"Teacher", "Ms Green"}}}));

    // The exact wording is compared, so a change in the reader's messages breaks these lines.
    EXPECT_EQ(provider.parse_subjects(R"([{"first_name":"A"}])").error().message(), "missing field `id`");
    EXPECT_EQ(provider.parse_subjects(R"({"id":1})").error().message(), "invalid type: map, expected a sequence");
    EXPECT_FALSE(provider.parse_subjects("[{"));
}

TEST(GotPhotoProvider, RosterTakesSubjectsInWithItsOwnFields) {
    GotPhoto provider;
    auto roster = provider.roster({roster::Subject{SubjectId{1}, "A", "B", {{"Group", "3a"}}}});
    ASSERT_TRUE(roster);
    // All three dimensions are present though the subject fills just one, since they come from the
    // provider and not from the data.
    ASSERT_EQ(roster->dimensions.size(), 3u);
    EXPECT_EQ(roster->dimensions[0].field, "Institution");
    EXPECT_EQ(roster->capabilities, provider.capabilities());
    // An empty list is an error, not an empty roster.
    EXPECT_EQ(provider.roster({}).error(), roster::RosterError::no_subjects());
}

}  // namespace
}  // namespace zev::provider
