/*
 * Checks how an album name is built from a subject's field values and how photos then take one.
 * Upload rules yield the offered schemes, a scheme's album_of names the album of one subject, and
 * frame_albums and group_albums apply that scheme to deliveries and group photos, with results
 * keyed by frame id. The tests build their own values and share no state, so they can run in any
 * order.
 */
#include "core/match/album.hpp"

#include <gtest/gtest.h>

#include "core/roster/tests/support/roster_fixture.hpp"

namespace zev::matching {
namespace ZEV_TEST_FILE {

using namespace zev;
using matching::AlbumScheme;
using matching::FieldScheme;
using roster::testing::dimension;
using roster::testing::person;

// The 12 is short on purpose for these cases: it bounds the whole joined name, separator included,
// so two ordinary values can run past it.
roster::Upload platform_rules(std::vector<std::string> fields = {"Group", "Teacher"}) {
    return roster::Upload{std::move(fields), " - ", {{U'/', U'-'}, {U'\\', U'-'}}, 12, 50};
}

// The scheme's fields are given apart from the rules' own list, so a test can name albums by Group
// alone while the rules still hold Group and Teacher.
AlbumScheme fields_scheme(std::vector<std::string> fields, roster::Upload rules = platform_rules()) {
    return AlbumScheme{FieldScheme{std::move(rules), std::move(fields)}};
}

TEST(Albums, OfferedSchemesAreContiguousRunsShortestFirst) {
    auto names = [](const roster::Upload& rules) {
        std::vector<std::vector<std::string>> out;
        for (const auto& s : FieldScheme::offered(rules)) {
            // Every offered scheme has to carry the complete rules, since album_of works from the
            // scheme and the subject alone.
            EXPECT_EQ(s.upload, rules);
            out.push_back(s.fields);
        }
        return out;
    };
    using Runs = std::vector<std::vector<std::string>>;
    // Runs of one length keep the order of their starting field. Three fields give 3 + 2 + 1 = 6
    // runs; A with C is not among them because it would skip B.
    EXPECT_EQ(names(platform_rules()), (Runs{{"Group"}, {"Teacher"}, {"Group", "Teacher"}}));
    EXPECT_EQ(names(platform_rules({"A", "B", "C"})),
              (Runs{{"A"}, {"B"}, {"C"}, {"A", "B"}, {"B", "C"}, {"A", "B", "C"}}));
    // Without fields there is no run at all, not one scheme with an empty field list.
    EXPECT_TRUE(names(platform_rules({})).empty());
    // A stored field list names a scheme only when it matches name for name, in order.
    const auto offered = FieldScheme::offered(platform_rules());
    EXPECT_EQ(
        std::ranges::count_if(
            offered, [](const FieldScheme& s) { return s.fields == std::vector<std::string>{"Teacher", "Group"}; }),
        0);
}

TEST(Albums, ASubjectsAlbumComesFromItsFirstNonBlankValues) {
    struct Case {
        const char* what;
        roster::Subject subject;
        std::optional<std::string> album;
    };
    // The scheme sets the order, not the subject: "both" lists Teacher first and still gives "3a -
    // Ms G". Blank values drop out together with their separator. In the last case the slash and
    // backslash become hyphens, the join gives "3-a-b - Mrs Longname" (20 characters), and the cut
    // to 12 leaves "3-a-b - Mrs " with its trailing space.
    const std::vector<Case> cases = {
        {"both", person(1, "a", "", {{"Teacher", "Ms G"}, {"Group", "3a"}}), "3a - Ms G"},
        {"blank teacher", person(1, "a", "", {{"Group", "3a"}, {"Teacher", " \t"}}), "3a"},
        {"neither", person(1, "a", "", {{"Group", "  "}, {"Class", "x"}}), std::nullopt},
        {"first non-blank of a field", person(1, "a", "", {{"Group", " "}, {"Group", "4b"}}), "4b"},
        {"spaces kept", person(1, "a", "", {{"Group", " 3 a "}}), " 3 a "},
        {"replaced and cut", person(1, "a", "", {{"Group", "3/a\\b"}, {"Teacher", "Mrs Longname"}}), "3-a-b - Mrs "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fields_scheme({"Group", "Teacher"}).album_of(c.subject), c.album);
        // The single-album scheme has no name to give, even for a subject whose fields are filled.
        EXPECT_EQ(AlbumScheme{AlbumScheme::One{}}.album_of(c.subject), std::nullopt);
    }
}

TEST(Albums, PhotosTakeTheirSubjectsOrAnchorsAlbum) {
    const std::vector<roster::Subject> subjects = {person(17, "a", "", {{"Group", "3a"}}),
                                                   person(9, "b", "", {{"Group", "4b"}}),
                                                   person(5, "c", "", {{"Group", "5c"}})};
    auto delivery = [](std::string frame, std::int64_t subject) {
        return matching::Delivery{0, std::move(frame),  BodyKey{"cam"}, {matching::Basis::Code{}},
                                  0, SubjectId{subject}};
    };
    // p2 is delivered to two subjects with different albums, 17 (3a) and 9 (4b), and must end with
    // just one of them. Subject 404 does not exist, yet p3 keeps an entry, with no name.
    const std::vector<matching::Delivery> deliveries = {delivery("p2", 17), delivery("p2", 9), delivery("p1", 17),
                                                        delivery("p3", 404)};
    using Choices = std::map<std::string, matching::AlbumChoice>;
    EXPECT_EQ(matching::frame_albums(fields_scheme({"Group"}), deliveries, subjects),
              (Choices{{"p1", "3a"}, {"p2", "4b"}, {"p3", std::nullopt}}));
    EXPECT_EQ(matching::frame_albums(AlbumScheme{AlbumScheme::One{}}, deliveries, subjects),
              (Choices{{"p1", std::nullopt}, {"p2", std::nullopt}, {"p3", std::nullopt}}));

    // Subject 5 is left out of these rows, and subject 8 is added with a blank Group to give an
    // anchor that belongs to no group.
    const auto rows = roster::Listed::everyone({subjects[0], subjects[1], person(8, "d", "", {{"Group", " "}})}, {});
    const std::vector<roster::GroupDimension> dimensions = {dimension("Group", {"3a", "4b"})};
    const std::vector<roster::GroupPhotoField> photo_fields = {{"group", DimensionField::try_from("Group").value()}};
    const roster::GroupRoster roster{rows, dimensions, photo_fields, JobId{7}, std::nullopt};
    auto group_photo = [](std::string frame, std::int64_t anchor, std::string field = "group") {
        return matching::GroupPhoto{0,
                                    std::move(frame),
                                    BodyKey{"cam"},
                                    GroupTarget{SubjectId{anchor}, DimensionField::try_from(field).value()},
                                    {matching::Basis::Decision{}},
                                    0,
                                    std::nullopt};
    };
    // Only the first two read as groups. The others fail on an unlisted anchor, a blank value and
    // a field that photo_fields does not define; they get no entry at all, unlike p3 above.
    const std::vector<matching::GroupPhoto> groups = {group_photo("g2", 9), group_photo("g1", 17),
                                                      group_photo("no-anchor", 404), group_photo("blank", 8),
                                                      group_photo("other-field", 17, "teacher")};
    EXPECT_EQ(matching::group_albums(fields_scheme({"Group"}), groups, roster, subjects),
              (Choices{{"g1", "3a"}, {"g2", "4b"}}));
    // Whether a group reads is decided apart from the scheme, so the same three photos stay out
    // here too.
    EXPECT_EQ(matching::group_albums(AlbumScheme{AlbumScheme::One{}}, groups, roster, subjects),
              (Choices{{"g1", std::nullopt}, {"g2", std::nullopt}}));
    // A group that reads but whose anchor is not among the subjects has no entry.
    const std::vector<roster::Subject> without_9 = {subjects[0]};
    EXPECT_EQ(matching::group_albums(fields_scheme({"Group"}), groups, roster, without_9), (Choices{{"g1", "3a"}}));
}

}  // namespace
}  // namespace zev::matching
