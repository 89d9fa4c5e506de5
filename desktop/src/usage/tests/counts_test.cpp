/*
 * Checks how a job's usage counts come out of a merged event log and two plans, and how they are
 * written as JSON, read back and staged as reports. The matched plan says what first placed a
 * photo, the decided plan where it ended, and comparing the two gives the reassigned and by-hand
 * counts. Small builders fix what a case does not vary, such as body B1 and job 7. The last test
 * carries its counts on into an outbox in a temporary folder.
 */
#include "desktop/src/usage/counts.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "core/event/tests/support/events.hpp"
#include "desktop/src/usage/commit_hooks.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::usage {
namespace ZEV_TEST_FILE {

using namespace zev::event::testing;
using matching::AssignmentPlan;
using matching::Basis;
using matching::FrameStatus;

// Device and sequence number must be those of a tap in the log: that pair links a photo to the
// person who tapped.
Basis by_tap(std::string device, std::uint64_t seq) { return Basis{Basis::Tap{id_of(std::move(device), seq)}}; }
Basis by_code() { return Basis{Basis::Code{}}; }
Basis by_hand() { return Basis{Basis::Decision{}}; }

// `at` is the corrected instant a sitting is measured by. A photo without one still counts as a
// photo but has no part in the sitting's length, as p2c shows below.
matching::Delivery delivery(std::string frame, std::int64_t subject, Basis basis,
                            std::optional<std::int64_t> at = std::nullopt) {
    return matching::Delivery{at, std::move(frame), BodyKey{"B1"}, std::move(basis), 0, SubjectId{subject}};
}

matching::LeftBehind left(std::string frame, FrameStatus status) {
    return matching::LeftBehind{std::nullopt, std::move(frame), BodyKey{"B1"}, 0, status};
}

// `status` is nullopt for a group photo the operator filed by hand, as with l1 below.
matching::GroupPhoto group(std::string frame, Basis basis, std::optional<FrameStatus> status) {
    return matching::GroupPhoto{std::nullopt,
                                std::move(frame),
                                BodyKey{"B1"},
                                GroupTarget{SubjectId{1}, DimensionField::try_from("Grade").value()},
                                std::move(basis),
                                0,
                                status};
}

// job_usage takes no job id, so the plan carries it. Job 7 is also the id the tests hand to
// tappers, resolve and flag_counts.
AssignmentPlan plan(std::vector<matching::Delivery> deliveries, std::vector<matching::LeftBehind> left_behind = {},
                    std::vector<matching::GroupPhoto> groups = {}) {
    AssignmentPlan p;
    p.deliveries = std::move(deliveries);
    p.left_behind = std::move(left_behind);
    p.group_photos = std::move(groups);
    p.job = JobId{7};
    return p;
}

event::MergedLog log_of(const std::vector<event::LogEvent>& events) { return event::merge(events); }

TEST(JobUsage, CamerasPhotosAndTheLogWithoutPhotos) {
    // Subjects 1 and 2 share the first tap and the walk-up is the third, so two taps give three
    // subjects. The group tap adds to group_taps, but neither to the job's taps nor to the
    // photographer's.
    const auto log = log_of({ev("A", 1, tap({issued(1), issued(2)}), 1000), ev("A", 2, group_tap(1, "Grade"), 2000),
                             ev("A", 3, tap({walk_up("A", 9)}), 3000)});
    const AssignmentPlan none = plan({});
    const JobUsage empty = job_usage(log, none, none, {}, 40);
    EXPECT_EQ(empty.cameras, 0u);
    EXPECT_EQ(empty.photos, 0u);
    EXPECT_EQ(empty.taps, 2u);
    EXPECT_EQ(empty.group_taps, 1u);
    EXPECT_EQ(empty.subjects, 3u);
    EXPECT_EQ(empty.roster_subjects, 40u);
    ASSERT_EQ(empty.photographers.size(), 1u);
    EXPECT_EQ(empty.photographers[0], (PhotographerUsage{"person-1", 3, 2, 0, 0, std::nullopt}));

    // One body per photo, repeats included: three entries are three photos, from the two cameras
    // B1 and B2. Both plans are empty, so the totals come from this list.
    const BodyKey bodies[] = {BodyKey{"B2"}, BodyKey{"B1"}, BodyKey{"B2"}};
    const JobUsage three = job_usage(log, none, none, bodies, 40);
    EXPECT_EQ(three.cameras, 2u);
    EXPECT_EQ(three.photos, 3u);
}

TEST(JobUsage, AnEventTwiceInTheLogHasNoPhotographer) {
    // The same device and sequence number with two different bodies.
    const auto log = log_of({ev("A", 1, tap({issued(1)}), 1000), ev("A", 1, tap({issued(1)}), 1000, "person-2"),
                             ev("A", 2, tap({issued(2)}), 2000, "person-3"), ev("A", 3, tap({issued(3)}), 3000, "")});
    // Tap 1 is missing because two people claim it, tap 3 because its person id is empty.
    const auto who = tappers(log, JobId{7});
    EXPECT_FALSE(who.contains(id_of("A", 1)));
    EXPECT_FALSE(who.contains(id_of("A", 3)));
    EXPECT_EQ(who.at(id_of("A", 2)), PersonId{"person-3"});

    const JobUsage usage = job_usage(log, plan({}), plan({}), {}, 0);
    // The contested tap resolves to one undecided tap: it counts among the
    // taps, and names nobody, so subject 1 is not among the subjects.
    EXPECT_EQ(usage.taps, 3u);
    // Subjects 2 and 3. Tap 3 names no photographer, yet its subject counts for the job, so the
    // photographers' rows can add up to less than the job's totals.
    EXPECT_EQ(usage.subjects, 2u);
    ASSERT_EQ(usage.photographers.size(), 1u);
    EXPECT_EQ(usage.photographers[0], (PhotographerUsage{"person-3", 1, 1, 0, 0, std::nullopt}));
}

// person-1 taps four times; each tap governs photos with the corrected
// instants given. The decided plan keeps every photo but those of tap 4,
// which the operator moved to subject 99.
TEST(JobUsage, SittingsAndTheirMedian) {
    const auto log = log_of({ev("A", 1, tap({issued(1)}), 1000), ev("A", 2, tap({issued(2)}), 2000),
                             ev("A", 3, tap({issued(3)}), 3000), ev("A", 4, tap({issued(4)}), 4000),
                             ev("B", 1, tap({issued(5)}), 1000, "person-2")});
    const AssignmentPlan matched = plan({
        delivery("p1a", 1, by_tap("A", 1), 100),
        delivery("p1b", 1, by_tap("A", 1), 110),
        // Key order and plan order give 130 before 100: the sitting is still 30.
        delivery("p2a", 2, by_tap("A", 2), 130),
        delivery("p2b", 2, by_tap("A", 2), 100),
        delivery("p2c", 2, by_tap("A", 2), std::nullopt),
        delivery("p3a", 3, by_tap("A", 3), 500),  // a single photo: 0
        delivery("p4a", 4, by_tap("A", 4), 700),
        delivery("p4b", 4, by_tap("A", 4), 900),
    });
    AssignmentPlan decided = matched;
    // Drops p4a and p4b, which must stay the last two entries of `matched`, and puts them back
    // under subject 99.
    decided.deliveries.pop_back();
    decided.deliveries.pop_back();
    decided.deliveries.push_back(delivery("p4a", 99, by_hand()));
    decided.deliveries.push_back(delivery("p4b", 99, by_hand()));

    const JobUsage usage = job_usage(log, matched, decided, {}, 0);
    ASSERT_EQ(usage.photographers.size(), 2u);
    const PhotographerUsage& ann = usage.photographers[0];
    EXPECT_EQ(ann.person_id, "person-1");
    EXPECT_EQ(ann.taps, 4u);
    // The two photos moved away stay credited to the person whose tap governed them, and are
    // counted again in photos_reassigned.
    EXPECT_EQ(ann.photos, 8u);
    EXPECT_EQ(ann.photos_reassigned, 2u);
    // Sittings 10, 30 and 0 (tap 4's photos were moved away): the lower median is 10.
    EXPECT_EQ(ann.sitting_p50_ms, 10);
    // A photographer with taps but no photos.
    EXPECT_EQ(usage.photographers[1], (PhotographerUsage{"person-2", 1, 1, 0, 0, std::nullopt}));
}

// A sitting runs from its earliest photo to its latest, whatever order the
// photos come in: never a negative length that would refuse the report.
TEST(JobUsage, ASittingIsTheLatestInstantLessTheEarliest) {
    const auto log = log_of({ev("A", 1, tap({issued(1)}), 1000)});
    // The last photo less the first in list order would give 3'000 - 5'000 = -2'000; the latest
    // less the earliest gives 5'000 - 1'000 = 4'000.
    const std::vector<matching::Delivery> deliveries = {delivery("a", 1, by_tap("A", 1), 5'000),
                                                        delivery("b", 1, by_tap("A", 1), 1'000),
                                                        delivery("c", 1, by_tap("A", 1), 3'000)};
    EXPECT_EQ(job_usage(log, plan(deliveries), plan(deliveries), {}, 0).photographers[0].sitting_p50_ms, 4'000);
}

TEST(JobUsage, MedianOfTwoIsTheSmallerAndOfThreeTheMiddle) {
    const auto log = log_of(
        {ev("A", 1, tap({issued(1)}), 1000), ev("A", 2, tap({issued(2)}), 2000), ev("A", 3, tap({issued(3)}), 3000)});
    // Sittings of 10 and 30: the smaller is taken, not the mean of 20. The third tap below adds a
    // sitting of 20, the middle of 10, 20 and 30.
    std::vector<matching::Delivery> deliveries = {
        delivery("a1", 1, by_tap("A", 1), 0),
        delivery("a2", 1, by_tap("A", 1), 10),
        delivery("b1", 2, by_tap("A", 2), 0),
        delivery("b2", 2, by_tap("A", 2), 30),
    };
    EXPECT_EQ(job_usage(log, plan(deliveries), plan(deliveries), {}, 0).photographers[0].sitting_p50_ms, 10);
    deliveries.push_back(delivery("c1", 3, by_tap("A", 3), 0));
    deliveries.push_back(delivery("c2", 3, by_tap("A", 3), 20));
    EXPECT_EQ(job_usage(log, plan(deliveries), plan(deliveries), {}, 0).photographers[0].sitting_p50_ms, 20);
    // With nothing decided there is no sitting.
    EXPECT_EQ(job_usage(log, plan(deliveries), plan({}), {}, 0).photographers[0].sitting_p50_ms, std::nullopt);
}

TEST(JobUsage, PhotosTheMatcherLeftAndWhatTheOperatorDidWithThem) {
    const auto log = log_of({});
    // l1 stands twice among the left photos, yet counts once below, both as unassigned and as a
    // disagreeing tag: frames are counted by name, not by entry.
    const AssignmentPlan matched = plan({delivery("t1", 5, by_code()), delivery("t2", 6, by_code())},
                                        {left("l1", FrameStatus::TagDisagrees), left("l2", FrameStatus::UnknownTag),
                                         left("l3", FrameStatus::Undecided), left("l1", FrameStatus::TagDisagrees)},
                                        {group("g1", by_tap("A", 1), FrameStatus::Assigned)});
    // The operator filed l1 as a group photo by hand, gave l2 to subject 8,
    // moved t2 to subject 7 and left t1 where its code put it.
    const AssignmentPlan decided =
        plan({delivery("t1", 5, by_code()), delivery("t2", 7, by_hand()), delivery("l2", 8, by_hand())},
             {left("l3", FrameStatus::Undecided)},
             {group("l1", by_hand(), std::nullopt), group("g1", by_tap("A", 1), FrameStatus::Assigned)});
    const JobUsage usage = job_usage(log, matched, decided, {}, 0);
    EXPECT_EQ(usage.photos_unassigned, 4u);  // l1, l2, l3, g1
    // Three photos have a by-hand basis in the decided plan, but two count here. t2, which its
    // code had placed on subject 6, is the one in photos_tagged_reassigned.
    EXPECT_EQ(usage.photos_placed_by_hand, 2u);
    EXPECT_EQ(usage.photos_tag_disagrees, 1u);
    EXPECT_EQ(usage.photos_unknown_tag, 1u);
    EXPECT_EQ(usage.photos_tagged, 2u);
    EXPECT_EQ(usage.photos_tagged_reassigned, 1u);
}

TEST(JobUsage, FlagsStandingOnSubjects) {
    using K = event::FlagKind;
    using S = event::FlagState;
    struct Case {
        const char* name;
        std::vector<event::LogEvent> events;
        FlagCounts counts;
    };
    // For each subject and kind the latest event decides, ordered by instant, then device, then
    // sequence number, and a subject counts once if that event is a raise. In the walk-up case the
    // binding to subject 4 comes after both needs_review flags, and they still merge into one
    // count. In the last case the clear is stamped 100 but names 500 as the instant it follows; by
    // its stamp alone it would sort before the raise, and the flag would stand.
    const Case cases[] = {
        {"raised then cleared",
         {ev("A", 1, flag(issued(1), K::absent, S::raised), 100),
          ev("A", 2, flag(issued(1), K::absent, S::cleared), 200)},
         {}},
        {"raised twice counts once",
         {ev("A", 1, flag(issued(1), K::absent, S::raised), 100),
          ev("A", 2, flag(issued(1), K::absent, S::raised), 200)},
         {1, 0, 0, 0}},
        {"a walk-up bound later counts under its subject",
         {ev("A", 1, tap({walk_up("A", 1)}), 50), ev("A", 2, flag(walk_up("A", 1), K::needs_review, S::raised), 100),
          ev("B", 1, flag(issued(4), K::needs_review, S::raised), 150), ev("A", 3, bound("A", 1, 4), 300),
          ev("B", 2, flag(issued(5), K::reshoot_requested, S::raised), 150)},
         {0, 1, 0, 1}},
        {"the same instant: the greater device decides",
         {ev("B", 1, flag(issued(1), K::absent, S::cleared), 100),
          ev("A", 1, flag(issued(1), K::absent, S::raised), 100)},
         {}},
        {"the same instant and device: the greater sequence number decides",
         {ev("A", 2, flag(issued(1), K::absent, S::raised), 100),
          ev("A", 1, flag(issued(1), K::absent, S::cleared), 100)},
         {1, 0, 0, 0}},
        {"after_ms puts a clear after the raise it follows",
         {ev("A", 1, flag(issued(1), K::eyes_closed, S::raised), 500),
          ev("B", 1, flag(issued(1), K::eyes_closed, S::cleared, 500), 100)},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = log_of(c.events);
        // flag_counts needs the same job's bindings to turn a walk-up into its subject. job_usage
        // is given none and must reach the same counts.
        const auto bindings = event::resolve(log, JobId{7}).bindings;
        EXPECT_EQ(flag_counts(log, JobId{7}, bindings), c.counts);
        const JobUsage usage = job_usage(log, plan({}), plan({}), {}, 0);
        EXPECT_EQ(usage.absent, c.counts.absent);
        EXPECT_EQ(usage.needs_review, c.counts.needs_review);
        EXPECT_EQ(usage.reshoot_requested, c.counts.reshoot_requested);
    }
}

// Compared as exact text, so key order matters when writing, and a missing sitting is an explicit
// null, not an absent key.
constexpr std::string_view usage_json =
    R"({"cameras":2,"photos":10,"photos_unassigned":3,"photos_placed_by_hand":1,"photos_tagged":4,)"
    R"("photos_tagged_reassigned":1,"photos_tag_disagrees":1,"photos_unknown_tag":0,"roster_subjects":40,)"
    R"("subjects":6,"taps":7,"group_taps":1,"absent":2,"needs_review":0,"reshoot_requested":1,)"
    R"("photographers":[{"person_id":"person-1","subjects":6,"taps":7,"photos":8,"photos_reassigned":2,"sitting_p50_ms":12000},)"
    R"({"person_id":"person-2","subjects":0,"taps":0,"photos":0,"photos_reassigned":0,"sitting_p50_ms":null}]})";

// Filled by position, in the order of the keys above. Swapping two counts in JobUsage would still
// compile, and would show here only where their values differ.
JobUsage sample() {
    return JobUsage{2,  10, 3, 1, 4, 1, 1, 0,
                    40, 6,  7, 1, 2, 0, 1, {{"person-1", 6, 7, 8, 2, 12000}, {"person-2", 0, 0, 0, 0, std::nullopt}}};
}

json::Result<JobUsage> read(std::string_view text) { return json::read_document(text, read_job_usage); }

TEST(JobUsage, WrittenAndReadBack) {
    EXPECT_EQ(json::write_compact(write_json(sample())), usage_json);
    EXPECT_EQ(read(usage_json), sample());
    EXPECT_EQ(json::write_compact(write_json(Counted{StudioId{12}, sample()})),
              std::string(R"({"studio_id":12,"usage":)") + std::string(usage_json) + "}");
    EXPECT_EQ(json::read_document(json::write_pretty(write_json(Counted{StudioId{12}, sample()})), read_counted),
              (Counted{StudioId{12}, sample()}));

    // An old confirmation without the tag counts and group taps; unknown
    // keys; the array form with a null sitting.
    const auto old =
        read(R"({"cameras":1,"photos":2,"photos_unassigned":0,"photos_placed_by_hand":0,"roster_subjects":3,)"
             R"("subjects":1,"taps":1,"absent":0,"needs_review":0,"reshoot_requested":0,"later":true,)"
             R"("photographers":[["person-1",1,1,2,0,null]]})");
    ASSERT_TRUE(old) << old.error().message();
    // The four tag counts and group_taps read as 0 when their keys are absent. The array
    // photographer is read by position: id, subjects, taps, photos, reassigned, sitting.
    EXPECT_EQ(*old, (JobUsage{1, 2, 0, 0, 0, 0, 0, 0, 3, 1, 1, 0, 0, 0, 0, {{"person-1", 1, 1, 2, 0, std::nullopt}}}));

    EXPECT_FALSE(read(R"({"cameras":1,"cameras":1})"));
    EXPECT_EQ(read(R"({"photos":2})").error().message(), "missing field `cameras`");
    // The first match is the job's own taps, not the photographer's, and 8 is the length of the
    // text replaced. A negative count is refused, not wrapped round to a large one.
    EXPECT_FALSE(read(std::string(usage_json).replace(std::string(usage_json).find("\"taps\":7"), 8, "\"taps\":-7")));
}

// A confirmed upload counts without the photos it set apart; the commit
// counts everything and stages its report.
TEST(JobUsage, CommitAndConfirmedUploadCounts) {
    const auto log = log_of({ev("A", 1, tap({issued(1)}), 1000)});
    const AssignmentPlan matched = plan({delivery("a", 1, by_tap("A", 1), 10), delivery("raw", 1, by_tap("A", 1), 20)},
                                        {left("l", FrameStatus::Undecided)});
    // Photos and cameras are counted from this list, where each frame brings its body; only raw
    // was taken with B2.
    const CountedFrame frames[] = {{"a", BodyKey{"B1"}}, {"raw", BodyKey{"B2"}}, {"l", BodyKey{"B1"}}};
    const JobUsage all = job_counts(log, matched, matched, frames, {}, 5);
    EXPECT_EQ(all.photos, 3u);
    EXPECT_EQ(all.cameras, 2u);
    EXPECT_EQ(all.photographers[0].photos, 2u);
    EXPECT_EQ(all.photographers[0].sitting_p50_ms, 10);
    // Leaves frame a alone. B2 goes with raw, so one camera remains, and the sitting shrinks from
    // 20 - 10 = 10 to the 0 of a single photo.
    const JobUsage without = job_counts(log, matched, matched, frames, {"raw", "l"}, 5);
    EXPECT_EQ(without.photos, 1u);
    EXPECT_EQ(without.cameras, 1u);
    EXPECT_EQ(without.photos_unassigned, 0u);
    EXPECT_EQ(without.photographers[0].photos, 1u);
    EXPECT_EQ(without.photographers[0].sitting_p50_ms, 0);

    const UsageReport report = commit_usage_report(all, StudioId{12}, JobId{7}, 1700);
    EXPECT_EQ(report.provider, "gotphoto");
    EXPECT_EQ(report.studio_id, 12);
    EXPECT_EQ(report.job_id, 7);
    EXPECT_EQ(report.finish, Finish::committed());

    zev::fs::testing::TempDir tmp;
    const Pending outbox = Pending::of(tmp.path() / "Usage");
    std::ostringstream err;
    EXPECT_TRUE(stage_commit_usage(outbox, all, StudioId{12}, JobId{7}, 1700, err));
    EXPECT_EQ(outbox.count(), 1u);
    EXPECT_EQ(err.str(), "");
    const Finish::Uploaded finished{AlbumScheme::group, 1'000, 2'000, 1, 0};
    const UsageReport uploaded = upload_usage_report(Counted{StudioId{12}, without}, JobId{7}, 1800, finished);
    EXPECT_EQ(uploaded.counts, without);
    EXPECT_EQ(uploaded.finish, Finish::uploaded(finished));
    EXPECT_TRUE(stage_upload_usage(outbox, Counted{StudioId{12}, without}, JobId{7}, 1800, finished, err));
    // The upload's report, with instant 1800 in place of 1700, lies beside the commit's for the
    // same job instead of replacing it.
    EXPECT_EQ(outbox.count(), 2u);
    JobUsage wrong = all;
    // Nine unassigned out of three photos. `err` is shared by all three stagings, so the exact
    // text below also shows that the two kept reports wrote nothing.
    wrong.photos_unassigned = 9;
    EXPECT_FALSE(stage_commit_usage(outbox, wrong, StudioId{12}, JobId{8}, 1700, err));
    EXPECT_EQ(err.str(),
              "zev-desktop: usage report for job 8 not kept: a count in the record is larger than the "
              "count it is part of\n");
}

}  // namespace
}  // namespace zev::usage
