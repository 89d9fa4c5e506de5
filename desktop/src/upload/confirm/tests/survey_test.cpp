/*
 * Pins the pure calculations behind the confirm sheet: prints, password owners, byte totals,
 * tiles, album counts and the choice of scheme. The helpers frame and prepared build small plans,
 * and the tests feed these to one function at a time, with no engine or disk involved. The print
 * tests spell out the hashed text, so a change in separators, sorting or letter case shows up as a
 * different digest. Since the sheet print contains the plan print, a change to the plan text moves
 * both.
 */
#include "desktop/src/upload/confirm/survey.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zev::upload::confirm {
namespace ZEV_TEST_FILE {

provider::UploadFrame frame(std::string name, std::optional<std::string> album, std::vector<std::int64_t> passwords,
                            std::uint32_t order, provider::PhotoKind kind = provider::PhotoKind::individual) {
    provider::UploadFrame f;
    f.photo = std::move(name);
    f.album = std::move(album);
    f.kind = kind;
    for (std::int64_t p : passwords) f.passwords.push_back(provider::PasswordId{p});
    f.order = order;
    return f;
}

// Frames made without an album fall into Picture Day, which is why that name turns up in the
// expected results below.
Prepared prepared(std::vector<provider::UploadFrame> frames, std::vector<std::string> scheme = {}) {
    Prepared p = Prepared::nothing(JobId{9});
    p.upload.one_album = "Picture Day";
    p.upload.scheme = std::move(scheme);
    p.upload.frames = std::move(frames);
    return p;
}

TEST(PlanPrint, WritesTheDocumentedText) {
    const WhoseMap whose{{provider::PasswordId{7}, Whose{"70", "Ada Lovelace"}}};
    // Frames and passwords are given in the wrong order on purpose, 8 before 7 and b.jpg before
    // a.jpg, so the test shows that the print sorts both.
    const Prepared p = prepared(
        {frame("b.jpg", "Class 4A", {8, 7}, 2, provider::PhotoKind::group), frame("a.jpg", {}, {}, 1)}, {"Group"});
    // First comes the scheme, then a line per frame with name, order, passwords and album in lower
    // case, and group at the end for group photos. Password 7 has an owner and is written with key
    // and name; 8 has none and stands alone. The literals are split after the hex escapes because
    // a following digit or letter A would be read as part of the escape.
    const std::string text =
        "Group\n"
        "a.jpg\t1\t\tpicture day\n"
        "b.jpg\t2\t7\x1f"
        "70\x1f"
        "Ada Lovelace\x1e"
        "8\tclass 4a\tgroup";
    EXPECT_EQ(sheet::plan_print(p, whose), sheet::hex_digest(text));
    // An empty plan still has its empty scheme line, so the hashed text is one newline and not
    // nothing.
    EXPECT_EQ(sheet::plan_print(Prepared::nothing(JobId{1}), {}), sheet::hex_digest("\n"));
    // The well-known SHA-256 example for abc, which fixes both the algorithm and the lower-case
    // hex form.
    EXPECT_EQ(sheet::hex_digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(PlanPrint, StandsForThePlanNotItsListing) {
    const WhoseMap whose;
    const Prepared base = prepared({frame("a.jpg", "Class 4A", {1, 2}, 1), frame("b.jpg", {}, {3}, 2)});
    const std::string print = sheet::plan_print(base, whose);
    // Frame order, password order and the case of the album name all differ here, and the print
    // must stay the same. Below, a changed photo kind or order number must move it.
    EXPECT_EQ(sheet::plan_print(prepared({frame("b.jpg", {}, {3}, 2), frame("a.jpg", "class 4a", {2, 1}, 1)}), whose),
              print);
    EXPECT_NE(sheet::plan_print(prepared({frame("a.jpg", "Class 4A", {1, 2}, 1, provider::PhotoKind::group),
                                          frame("b.jpg", {}, {3}, 2)}),
                                whose),
              print);
    EXPECT_NE(sheet::plan_print(prepared({frame("a.jpg", "Class 4A", {1, 2}, 3), frame("b.jpg", {}, {3}, 2)}), whose),
              print);
}

TEST(SheetPrint, MovesWithSellingFitsAndStatesWhileThePlanStays) {
    const std::string plan = sheet::plan_print(prepared({frame("a.jpg", {}, {1}, 1)}), {});
    std::map<std::string, PhotoState> states{
        {"a.jpg", PhotoState{PhotoState::ToSend{}}},
        {"b.jpg", PhotoState{PhotoState::Elsewhere{provider::AlbumId{5}, PhotoState::Elsewhere::Fare::changed, 3}}},
        {"c.jpg", PhotoState{PhotoState::Elsewhere{provider::AlbumId{6}, PhotoState::Elsewhere::Fare::deleted, 0}}},
        {"d.jpg", PhotoState{PhotoState::ToReplace{4}}},
    };
    const std::map<std::string, std::string> texts{{"a.jpg", "x"}};
    // The plan print is followed by selling, fits and a line per photo, with no newline at the
    // end. A photo without an entry in texts keeps its last tab, so the column is empty but
    // present, and a deleted photo is written without its number.
    const std::string text = plan +
                             "\nfalse\ntrue\n"
                             "a.jpg\tnew\tx\n"
                             "b.jpg\telsewhere 5 updated 3\t\n"
                             "c.jpg\telsewhere 6 deleted\t\n"
                             "d.jpg\tupdated 4\t";
    EXPECT_EQ(sheet::sheet_print(plan, false, true, states, texts), sheet::hex_digest(text));
    EXPECT_NE(sheet::sheet_print(plan, true, true, states, texts),
              sheet::sheet_print(plan, false, true, states, texts));
    EXPECT_NE(sheet::sheet_print(plan, false, false, states, texts),
              sheet::sheet_print(plan, false, true, states, texts));
}

TEST(Whose, FilesEachPasswordUnderItsSubjectOrItself) {
    const std::vector<provider::JobPassword> passwords{
        {SubjectId{1}, provider::PasswordId{20}, true},
        {std::nullopt, provider::PasswordId{10}, true},
        {SubjectId{2}, provider::PasswordId{30}, true},
        {SubjectId{3}, provider::PasswordId{30}, true},  // the last of one password stands
    };
    const std::map<SubjectId, std::string> names{{SubjectId{1}, "Ada Lovelace"}};
    // Password 10 has no subject and is filed under itself. Password 30 is listed for subjects 2
    // and 3, and 3 wins as the later one; having no name, it shows its own number.
    const WhoseMap expected{{provider::PasswordId{10}, {"10", "10"}},
                            {provider::PasswordId{20}, {"1", "Ada Lovelace"}},
                            {provider::PasswordId{30}, {"3", "3"}}};
    EXPECT_EQ(whose(passwords, names), expected);
    // Unlike the map above, the planned subjects keep both pairs of password 30, and password 10
    // is left out because it has no subject. The upload is empty, so the pairs come from the
    // passwords alone.
    const Planned totals = planned(Prepared::nothing(JobId{1}).upload, {}, passwords);
    EXPECT_EQ(totals.subjects,
              (std::vector<std::pair<provider::PasswordId, SubjectId>>{{provider::PasswordId{20}, SubjectId{1}},
                                                                       {provider::PasswordId{30}, SubjectId{2}},
                                                                       {provider::PasswordId{30}, SubjectId{3}}}));
}

TEST(Planned, SumsRowSizesSaturating) {
    std::map<std::string, scan::PhotoRow> rows;
    // One below the maximum plus 5 would wrap round to 3 and make a huge upload look tiny, so the
    // sum must stop at the maximum. c.jpg has no row and adds nothing.
    rows["a.jpg"].size = std::numeric_limits<std::uint64_t>::max() - 1;
    rows["b.jpg"].size = 5;
    const Prepared p = prepared({frame("a.jpg", {}, {1}, 1), frame("b.jpg", {}, {1}, 2), frame("c.jpg", {}, {1}, 3)});
    EXPECT_EQ(planned(p.upload, rows, {}).bytes, std::numeric_limits<std::uint64_t>::max());
    rows.erase("a.jpg");
    EXPECT_EQ(planned(p.upload, rows, {}).bytes, 5u);
}

TEST(Tiles, OnlyFramesWithARowOfTheFirstScheme) {
    std::map<std::string, scan::PhotoRow> rows;
    rows["a.jpg"].id = "a.jpg";
    rows["a.jpg"].size = 10;
    const std::vector<Prepared> schemes{prepared({frame("a.jpg", {}, {1}, 1), frame("b.jpg", {}, {1}, 2)}),
                                        prepared({frame("z.jpg", {}, {1}, 1)})};
    auto map = tiles(JobId{9}, schemes, rows);
    // Just a.jpg has a row, so b.jpg gets no tile. Of the address the test fixes the job number at
    // the start and the ending, and leaves the part between open.
    ASSERT_EQ(map.size(), 1u);
    EXPECT_TRUE(map.at("a.jpg").starts_with("zev-thumb://localhost/9/"));
    EXPECT_TRUE(map.at("a.jpg").ends_with(".tile.jpg"));
    EXPECT_TRUE(tiles(JobId{9}, {}, rows).empty());
}

TEST(AlbumCounts, GatherFramesPeopleAndGroupPhotosPerAlbum) {
    Survey survey;
    // Class 4A and class 4A must fall together as one album. pair.jpg has two passwords and
    // appears under both people, but is not counted as individual.
    survey.prepared.push_back(prepared({
        frame("s2.jpg", "Class 4A", {2}, 3),
        frame("s1.jpg", "class 4A", {1}, 1),
        frame("pair.jpg", "Class 4A", {1, 2}, 2),
        frame("g.jpg", "Class 4A", {1}, 4, provider::PhotoKind::group),
        frame("b.jpg", "Class 4A", {1}, 1),
        frame("loose.jpg", {}, {}, 1),
    }));
    const auto counts = survey.album_counts();
    ASSERT_EQ(counts.size(), 1u);
    ASSERT_EQ(counts[0].size(), 2u);
    const AlbumCount& a = counts[0][0];
    EXPECT_EQ(a.name, "Class 4A");
    EXPECT_EQ(a.photos, 5u);
    EXPECT_EQ(a.individual, 3u);  // s2, s1, b: not the pair, not the group photo
    EXPECT_EQ(a.people_count, 2u);
    EXPECT_EQ(a.group_photos, std::vector<std::string>{"g.jpg"});
    // Within a person the frames go by order number and then by name: b.jpg and s1.jpg share order
    // 1, pair.jpg has 2 and g.jpg 4.
    EXPECT_EQ(a.people[0], (std::pair<std::vector<std::string>, provider::PasswordId>{
                               {"b.jpg", "s1.jpg", "pair.jpg", "g.jpg"}, provider::PasswordId{1}}));
    EXPECT_EQ(a.people[1].first, (std::vector<std::string>{"pair.jpg", "s2.jpg"}));
    // loose.jpg has no album and no password, so it lands in the default album and adds a photo
    // but no person.
    EXPECT_EQ(counts[0][1].name, "Picture Day");
    EXPECT_EQ(counts[0][1].people_count, 0u);
    // 6 frames, but 2 names, since passwords 1 and 2 are counted once however many frames carry
    // them. A survey with no schemes gives zeros.
    EXPECT_EQ(survey.photos_and_names(), (std::pair<std::uint64_t, std::uint64_t>{6, 2}));
    EXPECT_EQ(Survey{}.photos_and_names(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

TEST(Richest, PicksTheMostCoveredFieldsLaterOfEquals) {
    using Fields = std::vector<std::vector<std::string>>;
    struct Case {
        Fields schemes;
        std::vector<std::string> names;
        std::size_t answer;
    };
    // Group and Teacher alone cover one field each, so the later, index 2, wins. When no field
    // matches, the answer is 0 and not the last index, and names are compared with case. An empty
    // scheme list also gives 0, so the result is not proof that a scheme exists.
    const Case cases[] = {
        {{{}, {"Group"}, {"Teacher"}, {"Group", "Teacher"}}, {}, 0},
        {{{}, {"Group"}, {"Teacher"}, {"Group", "Teacher"}}, {"Group", "Teacher"}, 3},
        {{{}, {"Group"}, {"Teacher"}}, {"Group", "Teacher"}, 2},
        {{{}, {"Group"}, {"Teacher"}}, {"group"}, 0},
        {{{"Group"}}, {}, 0},
        {{}, {"Group"}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(richest(c.schemes, c.names), c.answer);
}

TEST(SurveyOnly, NarrowsToOneSchemeOrNothing) {
    Survey survey;
    survey.prepared = {prepared({}), prepared({}, {"Group"})};
    survey.fields = {"Group"};
    auto one = survey.only(1);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->prepared.size(), 1u);
    EXPECT_EQ(one->prepared[0].upload.scheme, std::vector<std::string>{"Group"});
    EXPECT_EQ(one->fields, survey.fields);
    // An index past the end gives nothing. The survey itself is unchanged by only, so both schemes
    // still have their prints afterwards.
    EXPECT_FALSE(survey.only(2));
    EXPECT_EQ(survey.plan_prints().size(), 2u);
}

}  // namespace
}  // namespace zev::upload::confirm
