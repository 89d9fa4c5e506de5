/*
 * Builds photo views and the smaller records inside them, writes them as compact JSON and compares
 * the text with exact strings, so that a renamed field, a changed field order or a value turned
 * null fails a test. The tests of a whole day take a DayJob, change its log, photos, index, tags,
 * names or standing lines, and only then call view(), since a view already built is what the
 * checks read. Parts that must agree are replaced together: photos with their index, and the log
 * with the copy under the phones. Rows are then found by photo id or by position. Names of
 * subjects and groups are also read directly, without a view, where one rule is enough.
 */
#include "core/match/photos_view.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/match/tests/support/view_day.hpp"
#include "wire/records.hpp"

namespace ZEV_TEST_FILE {

using namespace zev;
using namespace zev::event::testing;
using namespace zev::matching::testing;
using view_day::DayJob;
using view_day::indexed;
using view_day::photo;
using view_day::row_of;
using namespace std::string_literals;

// The comparison is on text, not on parsed values, so the order of the fields is part of what the
// expected strings fix.
std::string compact(const json::Out& out) { return json::write_compact(out); }

// Prints the whole view when ZEV_PRINT_VIEW is set, to read a fixture by eye.
void maybe_print(const matching::PhotosView& view) {
    // Only a null answer counts as unset, so an empty ZEV_PRINT_VIEW prints too. The string made
    // here lives until the end of the full expression, which is long enough for puts.
    if (std::getenv("ZEV_PRINT_VIEW")) std::puts(json::write_pretty(wire::to_json(view)).c_str());
}

// Rows, rulers and nearby taps of the fixture, in full: a1 is clear of both
// edges after the recording's start; n1 is near tap #2, whose next tap beats
// the stop between them; d1 is moved and its tap is the last of a phone that
// never stopped; s1 is a clock screen; t1's code and tap disagree; u1's body
// lies in no partition.
TEST(PhotosViewJson, GoldenJsonOfTheFixtureJob) {
    DayJob job;
    const auto view = job.view();
    maybe_print(view);
    // Times follow from the 3600000 offset: a1 was shot at 15000, so it is corrected to 3615000,
    // 5000 after the tap at 3610000 and 5000 before the one at 3620000. n1 at 3620500 is 500 after
    // its tap, inside the 2000 band, and stays undecided; its gapAfterMs of 19500 is measured to
    // the tap at 3640000, not to the resume at 3625000. d1 has an undated session end after it, so
    // its gapAfterMs is null while gapBeforeMs is still 2000. The strings stand in id order, which
    // the view must share.
    const std::vector<std::string_view> golden = {
        R"js({"sourcePaths":[],"id":"a1","tile":"zev-thumb://t/a1","thumbnail":"zev-thumb://m/a1","large":"zev-thumb://l/a1","body":"cam","model":"Model X","shotAtMs":15000,"correctedAtMs":3615000,"offsetMs":3600000,"orientation":1,"width":null,"height":null,"status":"assigned","subjects":[{"ref":"issued","id":1,"key":"subject:1"}],"matched":[{"ref":"issued","id":1,"key":"subject:1"}],"group":null,"matchedGroup":null,"tagged":null,"tapped":[],"moved":null,"tapAtMs":3610000,"gapBeforeMs":5000,"gapAfterMs":5000,"device":"P","phone":"Ana","calibration":null,"foreignScreen":null,"falls":{"before":{"edge":"session","atMs":3600000},"tap":{"atMs":3610000,"names":{"names":"named","subjects":[{"ref":"issued","id":1,"key":"subject:1"}]}},"after":{"edge":"tap","atMs":3620000,"names":{"names":"named","subjects":[{"ref":"issued","id":2,"key":"subject:2"}]}},"bandMs":2000,"resumes":[]},"nearby":[]})js",
        R"js({"sourcePaths":[],"id":"d1","tile":"zev-thumb://t/d1","thumbnail":"zev-thumb://m/d1","large":"zev-thumb://l/d1","body":"cam","model":"Model X","shotAtMs":52000,"correctedAtMs":3652000,"offsetMs":3600000,"orientation":1,"width":null,"height":null,"status":"assigned","subjects":[{"ref":"issued","id":9,"key":"subject:9"}],"matched":[{"ref":"issued","id":3,"key":"subject:3"}],"group":null,"matchedGroup":null,"tagged":null,"tapped":[],"moved":{"from":[{"ref":"issued","id":3,"key":"subject:3"}],"fromGroup":null,"atMs":99000,"changedSince":false,"confirmed":false},"tapAtMs":3650000,"gapBeforeMs":2000,"gapAfterMs":null,"device":"P","phone":"Ana","calibration":null,"foreignScreen":null,"falls":{"before":{"edge":"tap","atMs":3640000,"names":{"names":"group","group":{"reading":"not-read"}}},"tap":{"atMs":3650000,"names":{"names":"named","subjects":[{"ref":"issued","id":3,"key":"subject:3"}]}},"after":{"edge":"session","atMs":null},"bandMs":2000,"resumes":[3655000]},"nearby":[]})js",
        R"js({"sourcePaths":[],"id":"g1","tile":"zev-thumb://t/g1","thumbnail":"zev-thumb://m/g1","large":"zev-thumb://l/g1","body":"cam","model":"Model X","shotAtMs":45000,"correctedAtMs":3645000,"offsetMs":3600000,"orientation":1,"width":null,"height":null,"status":"assigned","subjects":[],"matched":[],"group":{"reading":"not-read"},"matchedGroup":{"reading":"not-read"},"tagged":null,"tapped":[],"moved":null,"tapAtMs":3640000,"gapBeforeMs":5000,"gapAfterMs":5000,"device":"P","phone":"Ana","calibration":null,"foreignScreen":null,"falls":{"before":{"edge":"tap","atMs":3620000,"names":{"names":"named","subjects":[{"ref":"issued","id":2,"key":"subject:2"}]}},"tap":{"atMs":3640000,"names":{"names":"group","group":{"reading":"not-read"}}},"after":{"edge":"tap","atMs":3650000,"names":{"names":"named","subjects":[{"ref":"issued","id":3,"key":"subject:3"}]}},"bandMs":2000,"resumes":[]},"nearby":[]})js",
        R"js({"sourcePaths":[],"id":"n1","tile":"zev-thumb://t/n1","thumbnail":"zev-thumb://m/n1","large":"zev-thumb://l/n1","body":"cam","model":"Model X","shotAtMs":20500,"correctedAtMs":3620500,"offsetMs":3600000,"orientation":1,"width":null,"height":null,"status":"undecided","subjects":[],"matched":[],"group":null,"matchedGroup":null,"tagged":null,"tapped":[],"moved":null,"tapAtMs":3620000,"gapBeforeMs":500,"gapAfterMs":19500,"device":"P","phone":"Ana","calibration":null,"foreignScreen":null,"falls":{"before":{"edge":"tap","atMs":3610000,"names":{"names":"named","subjects":[{"ref":"issued","id":1,"key":"subject:1"}]}},"tap":{"atMs":3620000,"names":{"names":"named","subjects":[{"ref":"issued","id":2,"key":"subject:2"}]}},"after":{"edge":"tap","atMs":3640000,"names":{"names":"group","group":{"reading":"not-read"}}},"bandMs":2000,"resumes":[3625000]},"nearby":[{"atMs":3610000,"names":{"names":"named","subjects":[{"ref":"issued","id":1,"key":"subject:1"}]},"filed":false,"doubtful":false},{"atMs":3620000,"names":{"names":"named","subjects":[{"ref":"issued","id":2,"key":"subject:2"}]},"filed":false,"doubtful":false}]})js",
        R"js({"sourcePaths":[],"id":"s1","tile":"zev-thumb://t/s1","thumbnail":"zev-thumb://m/s1","large":"zev-thumb://l/s1","body":"cam","model":"Model X","shotAtMs":2100,"correctedAtMs":3602100,"offsetMs":3600000,"orientation":1,"width":null,"height":null,"status":"calibration-frame","subjects":[],"matched":[],"group":null,"matchedGroup":null,"tagged":null,"tapped":[],"moved":null,"tapAtMs":null,"gapBeforeMs":null,"gapAfterMs":null,"device":"P","phone":"Ana","calibration":{"passAtMs":3602000,"shownMs":3602000,"device":"P","phone":"Ana"},"foreignScreen":null,"falls":null,"nearby":[]})js",
        R"js({"sourcePaths":[],"id":"t1","tile":"zev-thumb://t/t1","thumbnail":"zev-thumb://m/t1","large":"zev-thumb://l/t1","body":"cam","model":"Model X","shotAtMs":12000,"correctedAtMs":3612000,"offsetMs":3600000,"orientation":1,"width":null,"height":null,"status":"tag-disagrees","subjects":[],"matched":[],"group":null,"matchedGroup":null,"tagged":{"tagged":"subjects","subjects":[{"ref":"issued","id":5,"key":"subject:5"}]},"tapped":[{"ref":"issued","id":1,"key":"subject:1"}],"moved":null,"tapAtMs":3610000,"gapBeforeMs":2000,"gapAfterMs":8000,"device":"P","phone":"Ana","calibration":null,"foreignScreen":null,"falls":{"before":{"edge":"session","atMs":3600000},"tap":{"atMs":3610000,"names":{"names":"named","subjects":[{"ref":"issued","id":1,"key":"subject:1"}]}},"after":{"edge":"tap","atMs":3620000,"names":{"names":"named","subjects":[{"ref":"issued","id":2,"key":"subject:2"}]}},"bandMs":2000,"resumes":[]},"nearby":[]})js",
        R"js({"sourcePaths":[],"id":"u1","tile":"zev-thumb://t/u1","thumbnail":"zev-thumb://m/u1","large":"zev-thumb://l/u1","body":"stray","model":"Model X","shotAtMs":1000,"correctedAtMs":null,"offsetMs":null,"orientation":1,"width":null,"height":null,"status":"uncalibrated","subjects":[],"matched":[],"group":null,"matchedGroup":null,"tagged":null,"tapped":[],"moved":null,"tapAtMs":null,"gapBeforeMs":null,"gapAfterMs":null,"device":null,"phone":null,"calibration":null,"foreignScreen":null,"falls":null,"nearby":[]})js",
    };
    // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(view.photos.size(), golden.size());  // x1 has no reading and draws nothing
    for (std::size_t i = 0; i < golden.size(); ++i) {
        // Puts the photo's id into a failure message, as the index alone would not tell which row
        // differs.
        SCOPED_TRACE(view.photos[i].id);
        EXPECT_EQ(compact(wire::to_json(view.photos[i])), golden[i]);
    }
    // With the rows already compared one by one, dropping them leaves a short string for the
    // fields of the view itself. The body "stray" is counted here with its one photo, u1, the row
    // without a corrected time.
    auto whole = wire::to_json(view);
    whole.erase("photos");
    EXPECT_EQ(
        compact(whole),
        R"js({"journals":{"journals":"read"},"uncalibrated":[{"body":"stray","model":"Model X","photos":1}],"heldScreens":[],"namesPulledAtMs":null,"checking":1})js");
    // The move task's map travels with the view and never reaches the page.
    ASSERT_EQ(view.matched_targets.size(), 1u);
    // The size check before this keeps begin() from being read on an empty map. The one entry
    // belongs to g1, the only group photo of the fixture.
    EXPECT_EQ(view.matched_targets.begin()->first, "g1");
    // Searches the JSON of the whole view, rows included, so the map's name may not turn up at any
    // depth.
    EXPECT_EQ(compact(wire::to_json(view)).find("matchedTargets"), std::string::npos);
}

// The names of the job open: the group photo reads against them, its key
// naming field, value and scope but not the anchor.
TEST(PhotosViewJson, GoldenGroupReadingsAgainstOpenNames) {
    DayJob job;
    const auto field = [](std::string_view t) { return DimensionField::try_from(t).value(); };
    // Subjects 100 and 101 share both group and institution, 200 shares only the group's name, and
    // 300 has no institution. Each difference drives one comparison of keys below.
    const std::vector<zev::roster::Listed> rows = zev::roster::Listed::everyone(
        {zev::roster::Subject{SubjectId{100}, "a", "", {{"Group", "3a"}, {"Institution", "Oak"}}},
         zev::roster::Subject{SubjectId{101}, "b", "", {{"Group", "3a"}, {"Institution", "Oak"}}},
         zev::roster::Subject{SubjectId{200}, "c", "", {{"Group", "3a"}, {"Institution", "Elm"}}},
         zev::roster::Subject{SubjectId{300}, "d", "", {{"Group", "4b"}}}},
        {});
    const std::vector<zev::roster::GroupDimension> dimensions{{"Institution", std::nullopt, {"Elm", "Oak"}},
                                                              {"Group", std::nullopt, {"3a", "4b"}},
                                                              {"Teacher", std::nullopt, {"Ms Green"}}};
    // The left name is the field a group target carries, the right one the roster dimension it
    // reads its value from: "group" looks up "Group" and so finds "3a" for subject 100.
    const std::vector<zev::roster::GroupPhotoField> photo_fields{{"group", field("Group")},
                                                                 {"teacher", field("Teacher")}};
    // The map gives "group" the label "Class", which comes out as the reading's dimension, and
    // "School" comes out as its scopeField. It has no entry for "teacher", although the photo
    // fields above do; the field-not-offered case below depends on that.
    const matching::GroupNames names{
        zev::roster::GroupRoster{rows, dimensions, photo_fields, JobId{7}, field("Institution")},
        {{"group", "Class"}},
        "School"};
    // The list holds a pointer to the names, so they must outlive the call to view(). The 1'234
    // comes back as namesPulledAtMs.
    job.in.open_list = matching::OpenList{1'234, &names};
    const auto view = job.view();
    const auto& g1 = row_of(view, "g1");
    const char* oak =
        "{\"reading\":\"resolved\",\"key\":\"\\u0000group\\u0000group\\u00003a\\u0000within\\u0000Oak\",\"field\":"
        "\"group\","
        "\"dimension\":\"Class\",\"value\":\"3a\",\"scope\":{\"kind\":\"named\",\"value\":\"Oak\"},\"scopeField\":"
        "\"School\"}";
    EXPECT_EQ(compact(wire::to_json(*g1.matchedGroup)), oak);
    // Nobody has moved g1, so what is shown and what the matcher said are the same reading.
    EXPECT_EQ(g1.group, g1.matchedGroup);
    EXPECT_EQ(view.namesPulledAtMs, 1'234);

    const auto reading = [&](std::int64_t anchor, std::string_view f) {
        return matching::group_reading(&names, GroupTarget{SubjectId{anchor}, field(f)});
    };
    // Two pupils of one class give one key; the same class name in another
    // school, and with no school at all, give others.
    EXPECT_EQ(reading(101, "group"), reading(100, "group"));
    // Takes the key out of the resolved case, so it is meant only for readings that found a value.
    const auto key_of = [](const matching::GroupReadingDto& r) {
        return r.get<matching::GroupReadingDto::Case::resolved>().key;
    };
    // Both anchors have the value "3a"; only the scope, Elm against Oak, keeps the two classes
    // apart.
    EXPECT_NE(key_of(reading(200, "group")), key_of(reading(100, "group")));
    // Subject 300 has no institution, so the key ends in "unassigned" and the scope has a kind but
    // no value. It still resolves: a missing scope is not a missing value.
    EXPECT_EQ(
        compact(wire::to_json(reading(300, "group"))),
        "{\"reading\":\"resolved\",\"key\":\"\\u0000group\\u0000group\\u00004b\\u0000unassigned\",\"field\":\"group\","
        "\"dimension\":\"Class\",\"value\":\"4b\",\"scope\":{\"kind\":\"unassigned\"},\"scopeField\":\"School\"}");
    // None of the readings above gives a job-wide scope, so the key is built directly. The literal
    // is split before "4b" because an octal escape takes up to three digits and "\04b" would
    // become the character 4 and a "b". The s suffix keeps the whole length; as a plain C string
    // it would end at its first NUL.
    EXPECT_EQ(
        matching::group_key(zev::roster::GroupIdentity{JobId{7}, zev::roster::SectionScope::job(), "group", "4b"}),
        "\0group\0group\0"
        "4b\0job"s);
    // Offered by the provider but not drawn by the names; an absent anchor;
    // no value; and no names at all.
    EXPECT_EQ(compact(wire::to_json(reading(100, "teacher"))), R"js({"reading":"unresolved","why":"no-value"})js");
    // Subject 400 does have a Teacher value, so the only thing in the way is the missing label.
    // Subject 100 above lacks both value and label and is answered with no-value, which shows that
    // the value is looked at first.
    zev::roster::Subject teacher{SubjectId{400}, "t", "", {{"Teacher", "Ms Green"}}};
    std::vector<zev::roster::Listed> with_teacher = rows;
    with_teacher.emplace_back(teacher);
    // Works on a copy, since the absent-anchor check below still reads the first names. The longer
    // list is complete before it is handed over and lives past the reading.
    matching::GroupNames teachers = names;
    teachers.roster.rows = with_teacher;
    EXPECT_EQ(compact(wire::to_json(matching::group_reading(&teachers, GroupTarget{SubjectId{400}, field("teacher")}))),
              R"js({"reading":"unresolved","why":"field-not-offered"})js");
    EXPECT_EQ(compact(wire::to_json(reading(999, "group"))), R"js({"reading":"unresolved","why":"anchor-absent"})js");
    // Null names give the same not-read answer that g1 has in the fixture, where no list is open.
    EXPECT_EQ(compact(wire::to_json(matching::group_reading(nullptr, GroupTarget{SubjectId{100}, field("group")}))),
              R"js({"reading":"not-read"})js");
}

TEST(PhotosViewJson, SubjectReferencesCarryTheListsRowKey) {
    const matching::RowKeys keys = &DayJob::row_key;
    struct Case {
        SubjectRef ref;
        const char* json;
    };
    // Issued ids and walk-ups get different key forms, and a walk-up that the row keys don't know
    // gets null. The last sequence number, 5000000000, is over the 32-bit limit and comes out as
    // 4294967295, the largest value that fits; wrapping round would have given 705032704, which
    // could pass for another walk-up.
    const Case cases[] = {
        {issued(1), R"js({"ref":"issued","id":1,"key":"subject:1"})js"},
        {issued(42), R"js({"ref":"issued","id":42,"key":"subject:42"})js"},
        {walk_up("P", 9), R"js({"ref":"provisional","device":"P","seq":9,"key":"walk-up:tok9"})js"},
        {walk_up("Q", 5'000'000'000), R"js({"ref":"provisional","device":"Q","seq":4294967295,"key":null})js"},
    };
    for (const Case& c : cases) EXPECT_EQ(compact(wire::to_json(matching::subject_ref(c.ref, keys))), c.json);
    // Tap names: voided and contested taps carry only their tag.
    EXPECT_EQ(compact(wire::to_json(matching::names(event::TapSubject{event::TapSubject::Voided{}}, keys, nullptr))),
              R"js({"names":"undone"})js");
    // The null last argument means no group names are open. Neither of these two cases has a
    // subject or group to look up, so it doesn't change the answer.
    EXPECT_EQ(compact(wire::to_json(matching::names(event::TapSubject{event::TapSubject::Undecided{}}, keys, nullptr))),
              R"js({"names":"unsettled"})js");
}

// A tap that is its phone's first event, after which the phone stopped
// twice: the ruler runs from a session start it cannot date to the later
// stop, with every resume between.
TEST(PhotosViewJson, RulerOfALastTapRunsToTheLaterStop) {
    DayJob job;
    // The photo at 20'000 comes after the first stop at 13'000 and the resume at 14'000, yet still
    // belongs to the only tap, at 10'000. Its ruler therefore passes over the first stop, lists
    // the resumes at 12'000 and 14'000, and ends at 30'000, shown as 3630000.
    job.log = event::merge(std::vector<event::LogEvent>{
        ev("P", 1, tap({issued(1)}), 10'000), ev("P", 2, resume(1, 0), 12'000), ev("P", 3, session_end(2), 13'000),
        ev("P", 4, resume(3, 0), 14'000), ev("P", 5, session_end(4), 30'000)});
    // The job keeps the log in two places. Setting only one would leave the fixture's taps in the
    // other.
    job.phones.log.value = job.log;
    job.in.photos = {photo("a1", "cam", 20'000)};
    // The index has to describe the photo just put in, and the fixture's tags go so that no code
    // from them takes part in the filing.
    job.sources.index = {indexed(job.in.photos[0])};
    job.sources.tags.clear();
    const auto view = job.view();
    ASSERT_TRUE(view.photos[0].falls);
    EXPECT_EQ(
        compact(wire::to_json(*view.photos[0].falls)),
        R"js({"before":{"edge":"session","atMs":null},"tap":{"atMs":3610000,"names":{"names":"named","subjects":[{"ref":"issued","id":1,"key":"subject:1"}]}},"after":{"edge":"session","atMs":3630000},"bandMs":2000,"resumes":[3612000,3614000]})js");
}

TEST(PhotosViewJson, TheOperatorsWordOverTheMatchersFiling) {
    DayJob job;
    const auto field = DimensionField::try_from("group").value();
    // A line with no `to` and no group means the operator filed the photo under nobody. That is a
    // decision of its own, different from having no standing line.
    matching::StandingLine to_nobody;
    to_nobody.from = {issued(2)};  // the matcher files it under #1 now
    to_nobody.at_ms = 5;
    job.in.standing["a1"] = to_nobody;
    // A confirmation has the same subject on both sides: nothing moves, but `from` still records
    // what the matcher said at the time.
    matching::StandingLine confirm;
    confirm.to = issued(1);
    confirm.from = {issued(1)};
    confirm.confirmed = true;
    job.in.standing["t1"] = confirm;
    // This `from_group` is what the matcher still says of g1, so the move counts as unchanged,
    // unlike the a1 line with its outdated `from`.
    matching::StandingLine away_from_group;
    away_from_group.from_group = GroupTarget{SubjectId{100}, field};
    job.in.standing["g1"] = away_from_group;
    const auto view = job.view();

    // `subjects` shows the operator's word and `matched` keeps the matcher's: a1 is shown under
    // nobody while #1 stays in `matched`. That is why one list is empty and the other has one
    // entry.
    const auto& a1 = row_of(view, "a1");
    EXPECT_TRUE(a1.subjects.empty());
    EXPECT_FALSE(a1.group);
    EXPECT_TRUE(a1.moved->changedSince);
    EXPECT_EQ(a1.matched.size(), 1u);
    // t1's tap and code disagree, so the matcher files it under nobody: the
    // confirmation of #1 has changed since.
    EXPECT_TRUE(row_of(view, "t1").moved->confirmed);
    EXPECT_TRUE(row_of(view, "t1").moved->changedSince);
    const auto& g1 = row_of(view, "g1");
    EXPECT_FALSE(g1.group);
    EXPECT_TRUE(g1.matchedGroup);
    EXPECT_FALSE(g1.moved->changedSince);
    // No time was set on this line, so atMs is 0, and fromGroup is not-read because no names are
    // open.
    EXPECT_EQ(compact(wire::to_json(*g1.moved)),
              R"js({"from":[],"fromGroup":{"reading":"not-read"},"atMs":0,"changedSince":false,"confirmed":false})js");
}

// A burst right after a tap settles onto it: its nearby taps mark the
// filing tap; a group tap is never vouched for, so its offer is doubtful.
TEST(PhotosViewJson, NearbyTapsMarkTheFilingTapAndDoubt) {
    DayJob job;
    job.in.photos.clear();
    // Two runs, 700 ms apart, around the group tap at 40'000 and the tap of #3 at 50'000. In the
    // first, 39'600 is 400 ms before the tap and 41'700 is 1700 ms after it, both within the 2000
    // ms band; 42'400 is 2400 ms after and clear of it. The second run repeats the same distances.
    for (const std::int64_t at : {39'600, 40'300, 41'000, 41'700, 42'400, 49'600, 50'300, 51'000, 51'700, 52'400})
        job.in.photos.push_back(photo("b" + std::to_string(at), "cam", at));
    job.sources.index.clear();
    for (const auto& p : job.in.photos) job.sources.index.push_back(indexed(p));
    job.sources.tags.clear();
    const auto view = job.view();
    maybe_print(view);
    const auto& after_tap = row_of(view, "b50300");
    // At 300 ms after its tap the photo is inside the band, but the burst decides it, so it is
    // filed and marked as a boundary case instead of being left undecided.
    ASSERT_EQ(after_tap.status, matching::FrameStatusDto::boundary);
    ASSERT_FALSE(after_tap.nearby.empty());
    for (const auto& tap : after_tap.nearby) EXPECT_EQ(tap.filed, tap.atMs == after_tap.tapAtMs);
    // The loop above would also pass if no nearby tap were marked and none had the filing tap's
    // time, so one marked tap is asked for separately.
    EXPECT_TRUE(std::ranges::any_of(after_tap.nearby, [](const auto& t) { return t.filed; }));
    const auto& by_group = row_of(view, "b40300");
    ASSERT_FALSE(by_group.nearby.empty());
    EXPECT_TRUE(std::ranges::any_of(by_group.nearby, [](const auto& t) { return t.doubtful; }));
    // Nearby taps run from oldest to newest, so the group tap at 3640000 is last. The first 62
    // characters end after the "n" of not-read, which leaves the two flags out of this comparison.
    EXPECT_EQ(compact(wire::to_json(by_group.nearby.back())).substr(0, 62),
              R"js({"atMs":3640000,"names":{"names":"group","group":{"reading":"n)js");
}

TEST(PhotosViewJson, EmptyInputsGiveAnEmptyView) {
    matching::ViewInputs in;
    // Default inputs are a valid request: lists come out empty, not null, and the journals say
    // nothing-here where the fixture's say read.
    EXPECT_EQ(
        compact(wire::to_json(matching::photos_view(in))),
        R"js({"photos":[],"journals":{"journals":"nothing-here"},"uncalibrated":[],"heldScreens":[],"namesPulledAtMs":null,"checking":0})js");
}

}  // namespace
