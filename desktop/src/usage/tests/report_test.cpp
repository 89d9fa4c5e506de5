/*
 * Checks how a usage report becomes its JSON record and when it is refused instead. The tests
 * start from one valid report, change a field or two and pass it to usage_record, which gives
 * either the record text or an UnusableReport reason. Whole records are compared as text, so key
 * order and the choice between leaving a key out and writing zero are part of what is held fixed.
 * UsageReport::check is also called directly, to tell what the bare check refuses from what
 * usage_record first repairs by dropping photographers.
 */
#include "desktop/src/usage/report.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <functional>
#include <string>

namespace zev::usage {
namespace ZEV_TEST_FILE {

// The counts are chosen to leave known room for the refusal cases: 4 of 10 photos are unassigned,
// 1 of those is placed by hand, and ann has 1 of her 8 photos reassigned. Changing these numbers
// moves the limits that the cases below step over. bob has no sitting time, which must come out as
// null rather than 0.
UsageReport sample() {
    JobUsage u;
    u.cameras = 2;
    u.photos = 10;
    u.photos_unassigned = 4;
    u.photos_placed_by_hand = 1;
    u.roster_subjects = 30;
    u.subjects = 5;
    u.taps = 6;
    u.absent = 1;
    u.photographers = {{"ann", 3, 4, 8, 1, 120}, {"bob", 2, 2, 0, 0, std::nullopt}};
    return report(std::move(u), "gotphoto", 12, 345, 1700, Finish::committed());
}

// The tag counts and group_taps are zero here and their keys are absent, while needs_review and
// reshoot_requested are written even at zero. A committed finish adds no finish key.
TEST(UsageRecord, CommitRecordLeavesOutZeroOptionalKeysAndFinish) {
    EXPECT_EQ(usage_record(sample()).value(),
              R"({"provider":"gotphoto","studio_id":12,"job_id":345,"committed_at_ms":1700,"cameras":2,"photos":10,)"
              R"("photos_unassigned":4,"photos_placed_by_hand":1,"roster_subjects":30,"subjects":5,"taps":6,)"
              R"("absent":1,"needs_review":0,"reshoot_requested":0,"photographers":[)"
              R"({"person_id":"ann","subjects":3,"taps":4,"photos":8,"photos_reassigned":1,"sitting_p50_ms":120},)"
              R"({"person_id":"bob","subjects":2,"taps":2,"photos":0,"photos_reassigned":0,"sitting_p50_ms":null}]})");
}

TEST(UsageRecord, UploadedRecordWritesOptionalCountsAndFinishLast) {
    UsageReport r = sample();
    // Negative ids and times are accepted and written as they are, unlike a negative duration,
    // which the refusal table covers.
    r.studio_id = -7;
    r.committed_at_ms = -1;
    // A quote and a backslash must be escaped in the JSON, while the non-ASCII letter passes
    // through as plain UTF-8.
    r.provider = "g\"\\ø";
    r.counts.photos_tagged = 3;
    r.counts.photos_tagged_reassigned = 1;
    // The two tag statuses add up to 3, which still fits in the 4 unassigned photos.
    r.counts.photos_tag_disagrees = 2;
    r.counts.photos_unknown_tag = 1;
    r.counts.group_taps = 9;
    r.counts.photographers.clear();
    // These are the largest values the record takes: 1099511627776 is 2^40 bytes exactly, and
    // 4294967295 is 2^32 - 1. One byte more is refused in the table below.
    r.finish = Finish::uploaded({AlbumScheme::group_and_teacher, 1099511627776ULL, 4294967295LL, 3, 0});
    EXPECT_EQ(usage_record(r).value(),
              R"({"provider":"g\"\\ø","studio_id":-7,"job_id":345,"committed_at_ms":-1,"cameras":2,"photos":10,)"
              R"("photos_unassigned":4,"photos_placed_by_hand":1,"photos_tagged":3,"photos_tagged_reassigned":1,)"
              R"("photos_tag_disagrees":2,"photos_unknown_tag":1,"roster_subjects":30,"subjects":5,"taps":6,)"
              R"("group_taps":9,"absent":1,"needs_review":0,"reshoot_requested":0,"photographers":[],)"
              R"("finish":{"uploaded":{"album_scheme":"group_and_teacher","upload_bytes":1099511627776,)"
              R"("upload_active_ms":4294967295,"photos_to_fix":3,"readback_mismatches":0}}})");
}

TEST(UsageRecord, RefusalsAndTheirMessages) {
    using Change = std::function<void(UsageReport&)>;
    // A valid upload that two cases copy before spoiling one field, so the refusal can only come
    // from that field.
    const Finish::Uploaded up{AlbumScheme::one, 0, 0, 0, 0};
    struct Case {
        const char* name;
        Change change;
        UnusableReport why;
    };
    // Each case breaks one rule of the valid sample. The C1 case is U+0085, which UTF-8 writes as
    // the two bytes C2 85, so a test for bytes below 0x20 alone would miss it.
    const Case cases[] = {
        {"provider line feed", [](UsageReport& r) { r.provider = "got\nphoto"; }, UnusableReport::control_character},
        {"provider C1 control", [](UsageReport& r) { r.provider = "got\xC2\x85"; }, UnusableReport::control_character},
        {"same id twice", [](UsageReport& r) { r.counts.photographers[1].person_id = "ann"; },
         UnusableReport::photographer_twice},
        {"photos past 32 bits", [](UsageReport& r) { r.counts.photos = 4294967296ULL; },
         UnusableReport::count_out_of_range},
        {"photographer taps past 32 bits", [](UsageReport& r) { r.counts.photographers[0].taps = 4294967296ULL; },
         UnusableReport::count_out_of_range},
        {"upload bytes past 2^40",
         [&](UsageReport& r) {
             auto u = up;
             u.upload_bytes = 1099511627777ULL;
             r.finish = Finish::uploaded(u);
         },
         UnusableReport::count_out_of_range},
        {"negative active time",
         [&](UsageReport& r) {
             auto u = up;
             // A negative duration is reported as part_larger_than_whole, not as a count out of
             // range.
             u.upload_active_ms = -1;
             r.finish = Finish::uploaded(u);
         },
         UnusableReport::part_larger_than_whole},
        {"tag statuses past unassigned",
         [](UsageReport& r) {
             // Each count alone fits in the 4 unassigned photos, but 3 + 2 = 5 does not, so the
             // sum has to be checked.
             r.counts.photos_tag_disagrees = 3;
             r.counts.photos_unknown_tag = 2;
         },
         UnusableReport::part_larger_than_whole},
        {"hand placed past unassigned", [](UsageReport& r) { r.counts.photos_placed_by_hand = 5; },
         UnusableReport::part_larger_than_whole},
        {"reassigned past own photos", [](UsageReport& r) { r.counts.photographers[0].photos_reassigned = 9; },
         UnusableReport::part_larger_than_whole},
        {"negative sitting", [](UsageReport& r) { r.counts.photographers[0].sitting_p50_ms = -1; },
         UnusableReport::part_larger_than_whole},
    };
    for (const Case& c : cases) {
        // A fresh sample for each case keeps one change from leaking into the next.
        UsageReport r = sample();
        c.change(r);
        const auto got = usage_record(r);
        // Stops here if a record came back, since error() may only be read when there is no value.
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error(), c.why) << c.name;
    }
    // 2^32 - 1 is the last photo count that fits; the table refuses 2^32.
    UsageReport fits = sample();
    fits.counts.photos = 4294967295ULL;
    EXPECT_TRUE(usage_record(fits).has_value());

    EXPECT_EQ(message(UnusableReport::control_character), "a name in the record carries a control character");
    EXPECT_EQ(message(UnusableReport::too_many_photographers), "the record names more than 50 photographers");
    EXPECT_EQ(message(UnusableReport::photographer_twice), "the record names one photographer twice");
    EXPECT_EQ(message(UnusableReport::count_out_of_range), "a count in the record is past any job's");
    EXPECT_EQ(message(UnusableReport::part_larger_than_whole),
              "a count in the record is larger than the count it is part of");
}

TEST(UsageRecord, UnnamablePhotographersAreDroppedBeforeTheCheck) {
    UsageReport r = sample();
    // Three ids that cannot be written: one of 65 characters, one with a tab and an empty one. The
    // record must equal the untouched sample's, so these entries vanish without a refusal and
    // without changing other counts.
    r.counts.photographers.push_back({std::string(65, 'x'), 1, 1, 0, 0, std::nullopt});
    r.counts.photographers.push_back({"tab\there", 1, 1, 0, 0, std::nullopt});
    r.counts.photographers.push_back({"", 1, 1, 0, 0, std::nullopt});
    const auto record = usage_record(r).value();
    EXPECT_EQ(record.find("xxxx"), std::string::npos);
    EXPECT_EQ(record.find("tab"), std::string::npos);
    EXPECT_EQ(record, usage_record(sample()).value());

    // Checked directly, a control character and too many photographers refuse.
    UsageReport direct = sample();
    direct.counts.photographers[0].person_id = "a\tb";
    EXPECT_EQ(UsageReport::check(direct).error(), UnusableReport::control_character);
}

TEST(UsageRecord, FiftyOnePhotographersDropTheOneWithFewestPhotos) {
    UsageReport r = sample();
    r.counts.photographers.clear();
    // The two-digit padding makes text order agree with number order, which the comparison of
    // positions at the end relies on.
    for (int i = 0; i < 51; ++i) {
        // p00 .. p50; p49 and p50 tie on the fewest photos, p50 has the greater id.
        const std::uint64_t photos = i >= 49 ? 1 : 2;
        r.counts.photographers.push_back({fmt::format("p{:02}", i), 1, 1, photos, 0, std::nullopt});
    }
    // Checking a copy leaves r with its 51 entries for usage_record, whatever the check does to
    // its argument.
    UsageReport too_many = r;
    EXPECT_EQ(UsageReport::check(too_many).error(), UnusableReport::too_many_photographers);
    // One entry has to go to get down to 50. p49 and p50 both have 1 photo, so the tie is settled
    // by id and p50 is dropped.
    const auto record = usage_record(r).value();
    EXPECT_NE(record.find("\"p49\""), std::string::npos);
    EXPECT_EQ(record.find("\"p50\""), std::string::npos);
    // This also proves that p00 is present, because a failed find returns npos, which is less than
    // no position.
    EXPECT_LT(record.find("\"p00\""), record.find("\"p49\""));
}

}  // namespace
}  // namespace zev::usage
