/*
 * Checks how photos are filed as deliveries, group photos or left-behind entries, and which
 * blockers refuse a plan. The Plan tests send events and frames through plan_with_evidence, mostly
 * by way of plan_of. The Adjudication tests start from the fixed plan in made() and apply
 * decisions with adjudicated(), so they do not depend on the matcher. The last test runs both
 * steps on generated data. Either step can refuse, and both take an optional limit on subjects per
 * photo.
 */
#include "core/match/plan.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "core/match/tests/support/match_fixture.hpp"

namespace zev::matching {
namespace ZEV_TEST_FILE {

using namespace zev;
using namespace zev::event::testing;
using namespace zev::matching::testing;
using matching::AssignmentPlan;
using matching::Basis;
using matching::Blocker;
using matching::FrameStatus;

// Only cam is calibrated, so the frames from stray used below are Uncalibrated and get no
// corrected time.
matching::Calibration cam_on_p() { return matching::Calibration{{body_on("cam", "P")}, {}}; }

// The merged log dies when this returns and the tests read the result afterwards, so a plan or
// refusal must own what it holds. The set-apart frames come last here but third from the end in
// plan_with_evidence; they have the same type as frames, so mixing up the two would compile.
matching::PlanOrRefusal plan_of(const std::vector<event::LogEvent>& events, std::vector<matching::Frame> frames,
                                std::vector<matching::FrameTag> tags = {},
                                std::optional<std::uint32_t> ceiling = std::nullopt,
                                std::vector<matching::Frame> set_apart = {}) {
    const auto log = event::merge(events);
    return matching::plan_with_evidence(log, JobId{7}, cam_on_p(), frames, set_apart, tags, ceiling);
}

Basis by_tap(std::string device, std::uint64_t seq) { return Basis{Basis::Tap{id_of(std::move(device), seq)}}; }
Basis by_code() { return Basis{Basis::Code{}}; }
Basis by_decision() { return Basis{Basis::Decision{}}; }

GroupTarget group_of(std::int64_t anchor, std::string field = "group") {
    return GroupTarget{SubjectId{anchor}, DimensionField::try_from(field).value()};
}

// The tap at 0 names two subjects, so a sits exactly on the ceiling of 2 and passes. The photo w
// falls to the walk-up tapped at 20000, whose binding to 9 comes only at 31000, after the photo:
// bindings count for the whole log. The hidden h must appear in no list.
TEST(Plan, FilesPhotosByTapCodeAndGroup) {
    const std::vector<event::LogEvent> events = {
        ev("P", 1, tap({issued(2), issued(1)}), 0), ev("P", 2, group_tap(3, "group"), 10000),
        ev("P", 3, tap({walk_up("P", 3)}), 20000),  ev("P", 4, tap({issued(4)}), 30000),
        ev("P", 5, bound("P", 3, 9), 31000),        ev("P", 6, session_end(6), 40000),
    };
    const auto plan =
        plan_of(events,
                {frame("a", "cam", 5000), frame("g", "cam", 15000), frame("gc", "cam", 16000), frame("w", "cam", 25000),
                 frame("early", "cam", -9000), frame("un", "cam", -9000)},
                {code_tag("gc", {issued(7)}), code_tag("early", {issued(8)})}, 2, {frame("h", "cam", 35000)});
    ASSERT_TRUE(plan) << plan.error().blockers.size();
    // The first time is the corrected one and the second the camera's own; they are equal because
    // cam has no shift here. Rows run in time order, and the subjects of a come out as 1, 2
    // although the tap names 2 first.
    const std::vector<matching::Delivery> deliveries = {
        {-9000, "early", BodyKey{"cam"}, by_code(), -9000, SubjectId{8}},
        {5000, "a", BodyKey{"cam"}, by_tap("P", 1), 5000, SubjectId{1}},
        {5000, "a", BodyKey{"cam"}, by_tap("P", 1), 5000, SubjectId{2}},
        {25000, "w", BodyKey{"cam"}, by_tap("P", 3), 25000, SubjectId{9}},
    };
    EXPECT_EQ(plan->deliveries, deliveries);
    // A group target with a tap makes a group photo whatever the status.
    const std::vector<matching::GroupPhoto> groups = {
        {15000, "g", BodyKey{"cam"}, group_of(3), by_tap("P", 2), 15000, FrameStatus::Assigned},
        {16000, "gc", BodyKey{"cam"}, group_of(3), by_tap("P", 2), 16000, FrameStatus::TagDisagrees},
    };
    EXPECT_EQ(plan->group_photos, groups);
    EXPECT_EQ(plan->left_behind,
              (std::vector<matching::LeftBehind>{{-9000, "un", BodyKey{"cam"}, -9000, FrameStatus::BeforeFirstTap}}));
    EXPECT_EQ(plan->bindings, (std::vector<event::SubjectBinding>{{ProvisionalRef{DeviceId{"P"}, 3}, SubjectId{9}}}));
    EXPECT_TRUE(plan->findings.empty());
    EXPECT_EQ(plan->job, JobId{7});
}

// With an empty log and an uncalibrated body there is no corrected time, so the first field is
// null while the camera's own 100 is kept. The subjects stay in the order of the code, 5 then 3.
TEST(Plan, ACodeFilesAPhotoWithoutATap) {
    const auto log = event::MergedLog{};
    const std::vector<matching::Frame> frames = {frame("coded", "stray", 100), frame("walk-up", "stray", 200),
                                                 frame("plain", "stray", 300)};
    const std::vector<matching::FrameTag> tags = {code_tag("coded", {issued(5), issued(3)}),
                                                  code_tag("walk-up", {walk_up("P", 1)})};
    const auto plan = matching::plan_with_evidence(log, JobId{7}, cam_on_p(), frames, {}, tags, std::nullopt);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->deliveries, (std::vector<matching::Delivery>{
                                    {std::nullopt, "coded", BodyKey{"stray"}, by_code(), 100, SubjectId{5}},
                                    {std::nullopt, "coded", BodyKey{"stray"}, by_code(), 100, SubjectId{3}},
                                }));
    ASSERT_EQ(plan->left_behind.size(), 2u);
    EXPECT_EQ(plan->left_behind[0].status, FrameStatus::Tagged);  // a code naming a walk-up delivers nobody
    EXPECT_EQ(plan->left_behind[1].status, FrameStatus::Uncalibrated);
}

// Walk-up P:1 is tapped twice but blocks once. Against a ceiling of 3, the photo three passes with
// exactly 3 subjects and four is refused with 4. Two more photos stand under that same tap without
// a blocker: hidden-four is set apart, and coded-four has a code for 9, whom the tap does not
// name.
TEST(Plan, BlockersComeOutInTheirOrder) {
    const std::vector<event::LogEvent> events = {
        ev("P", 1, tap({walk_up("P", 1)}), 0),
        ev("P", 2, tap({walk_up("P", 1)}), 1000),
        ev("P", 3, tap({issued(1), issued(2), issued(3)}), 10000),
        ev("P", 4, tap({issued(1), issued(2), issued(3), issued(4)}), 20000),
        ev("P", 5, session_end(5), 90000),
        ev("Q", 1, tap({walk_up("Q", 1)}), 0),
        ev("Q", 2, session_end(2), 90000),
        ev("R", 1, tap({issued(1)}), 0),
        ev("R", 3, session_end(3), 90000),
    };
    const std::vector<matching::Frame> frames = {frame("three", "cam", 15000), frame("four", "cam", 25000),
                                                 frame("coded-four", "cam", 27000)};
    const std::vector<matching::Frame> hidden = {frame("hidden-four", "cam", 26000)};
    const std::vector<matching::FrameTag> tags = {code_tag("coded-four", {issued(9)})};

    const auto refused = plan_of(events, frames, tags, 3, hidden);
    ASSERT_FALSE(refused);
    // R recorded events 1 and 3, so the missing run starts and ends at 2. It blocks although no
    // photo here comes from a body held to R.
    const auto gap = seq_gap("R", 2, 2);
    const std::vector<Blocker> expected = {
        Blocker{Blocker::UnboundWalkUp{DeviceId{"P"}, 1}},
        Blocker{Blocker::UnboundWalkUp{DeviceId{"Q"}, 1}},
        Blocker{Blocker::OverSubjectCeiling{"four", 4, 3}},
        Blocker{Blocker::Integrity{gap}},
    };
    EXPECT_EQ(refused.error().blockers, expected);
    EXPECT_EQ(refused.error().job, JobId{7});

    // Without a ceiling nothing is counted.
    const auto uncounted = plan_of(events, frames, tags, std::nullopt, hidden);
    ASSERT_FALSE(uncounted);
    EXPECT_EQ(uncounted.error().blockers.size(), 3u);
}

// P ends its session at event 2. The binding, clock sync and flag after it are reported as a
// finding, yet the plan stands. Job 8 runs on the same phone, so sessions must be told apart by
// job and device together.
TEST(Plan, WorkAfterASessionEndBlocksOnlyOnItsOwnSession) {
    std::vector<event::LogEvent> events = {
        ev("P", 1, tap({issued(1)}), 0),
        ev("P", 2, session_end(2), 1000),
        ev("P", 3, bound("P", 1, 5), 2000),
        ev("P", 4, clock_sync(), 2500),
        ev("P", 5, flag(issued(1), event::FlagKind::absent, event::FlagState::raised), 2600),
        ev("Q", 1, tap({issued(2)}), 0),
        ev("Q", 2, tap({issued(2)}), 100),
        ev("Q", 3, tap({issued(2)}), 200),
        ev("Q", 4, session_end(4), 300),
        // Another job: a gap and work after its end, neither blocking nor listed.
        ev("P", 1, tap({issued(1)}), 0, "person-1", 8),
        ev("P", 2, session_end(2), 10, "person-1", 8),
        ev("P", 4, tap({issued(1)}), 20, "person-1", 8),
    };
    const auto quiet = plan_of(events, {frame("a", "cam", 500)});
    ASSERT_TRUE(quiet);
    const event::Finding after_end =
        event::Finding::EventsAfterSessionEnd{event::SessionKey{JobId{7}, DeviceId{"P"}}, 2, 3};
    EXPECT_EQ(quiet->findings, std::vector<event::Finding>{after_end});

    struct Case {
        const char* what;
        event::LogEventKind kind;
    };
    const Case blocking[] = {
        {"tap", tap({issued(1)})},
        {"group tap", group_tap(1, "group")},
        {"correction", correction("P", 1, {issued(2)})},
        {"void", void_of("P", 1)},
        {"session end", session_end(6)},
        {"resume", resume(5, 0)},
    };
    for (const auto& c : blocking) {
        SCOPED_TRACE(c.what);
        auto with = events;
        // Number 6 follows directly on 5, so the added event opens no gap that could block by
        // itself.
        with.push_back(ev("P", 6, c.kind, 3000));
        const auto refused = plan_of(with, {frame("a", "cam", 500)});
        ASSERT_FALSE(refused);
        bool found = false;
        for (const auto& b : refused.error().blockers)
            if (const auto* i = std::get_if<Blocker::Integrity>(&b.value))
                found = found || event::kind_of(i->finding) == event::FindingKind::EventsAfterSessionEnd;
        EXPECT_TRUE(found);
        for (const auto& f : refused.error().findings) EXPECT_EQ(matching::job_of(f), JobId{7});
    }
}

// A made plan: p1 to 10 and 11, p2 to 12, p3 to 13, 14 and 15 (all by tap),
// l1 left behind, g1 under group 5; walk-up P:7 bound to 77.
AssignmentPlan made() {
    AssignmentPlan plan;
    // One call makes one delivery, so a photo for several people is a run of entries with the same
    // id.
    auto d = [](std::string f, std::int64_t at, std::int64_t subject) {
        return matching::Delivery{at, std::move(f), BodyKey{"cam"}, by_tap("P", 1), at, SubjectId{subject}};
    };
    plan.deliveries = {d("p1", 100, 10), d("p1", 100, 11), d("p2", 200, 12),
                       d("p3", 300, 13), d("p3", 300, 14), d("p3", 300, 15)};
    plan.left_behind = {{150, "l1", BodyKey{"cam"}, 150, FrameStatus::Undecided}};
    plan.group_photos = {{250, "g1", BodyKey{"cam"}, group_of(5), by_tap("P", 2), 250, FrameStatus::Assigned}};
    plan.bindings = {{ProvisionalRef{DeviceId{"P"}, 7}, SubjectId{77}}};
    plan.job = JobId{7};
    return plan;
}

matching::Adjudication to_person(std::string frame, SubjectRef ref) {
    return {matching::Destination{std::move(ref)}, std::move(frame)};
}
matching::Adjudication to_group(std::string frame, std::int64_t anchor) {
    return {matching::Destination{group_of(anchor)}, std::move(frame)};
}
// No destination takes the photo out of every list, which is not the same as leaving it behind.
matching::Adjudication name_off(std::string frame) { return {std::nullopt, std::move(frame)}; }

TEST(Adjudication, DecisionsWinOverTheMatchersFiling) {
    EXPECT_EQ(made().adjudicated({}, std::nullopt), made());
    const std::vector<matching::Adjudication> decisions = {
        to_person("p1", issued(20)),        // two deliveries become one
        to_person("p2", issued(12)),        // a confirmation of the tap's subject
        to_person("l1", issued(30)),        // a left-behind photo delivered
        to_person("g1", walk_up("P", 7)),   // a group photo to a bound walk-up
        name_off("p3"),                     // gone from the plan altogether
        to_person("elsewhere", issued(1)),  // in no list: nothing happens
    };
    // The ceiling of 2 passes only because p3, with three subjects, is struck off: the limit
    // applies to the plan after the decisions.
    const auto plan = made().adjudicated(decisions, 2);
    ASSERT_TRUE(plan);
    // Decided photos take their place by time, so l1 at 150 lands between p1 and p2. The subject
    // of p2 stays 12, but its basis changes from tap to decision.
    const std::vector<matching::Delivery> deliveries = {
        {100, "p1", BodyKey{"cam"}, by_decision(), 100, SubjectId{20}},
        {150, "l1", BodyKey{"cam"}, by_decision(), 150, SubjectId{30}},
        {200, "p2", BodyKey{"cam"}, by_decision(), 200, SubjectId{12}},
        {250, "g1", BodyKey{"cam"}, by_decision(), 250, SubjectId{77}},
    };
    EXPECT_EQ(plan->deliveries, deliveries);
    EXPECT_TRUE(plan->left_behind.empty());
    EXPECT_TRUE(plan->group_photos.empty());
    EXPECT_EQ(plan->bindings, made().bindings);
}

TEST(Adjudication, GroupsWalkUpsAndTheCeiling) {
    // Moved to a group: one group photo with no status, whatever it was before.
    const std::vector<matching::Adjudication> to_groups = {to_group("p3", 6), to_group("l1", 6),
                                                           to_person("g1", issued(1)), to_group("g1", 8)};
    // As a group photo p3 has no deliveries left to count, so the ceiling of 2 no longer refuses
    // the plan.
    const auto grouped = made().adjudicated(to_groups, 2);
    ASSERT_TRUE(grouped);
    const std::vector<matching::GroupPhoto> groups = {
        {150, "l1", BodyKey{"cam"}, group_of(6), by_decision(), 150, std::nullopt},
        {250, "g1", BodyKey{"cam"}, group_of(8), by_decision(), 250, std::nullopt},  // the later decision wins
        {300, "p3", BodyKey{"cam"}, group_of(6), by_decision(), 300, std::nullopt},
    };
    EXPECT_EQ(grouped->group_photos, groups);
    EXPECT_EQ(grouped->deliveries.size(), 3u);

    // Three deliveries over a ceiling of 2 refuse, as does a walk-up nobody bound.
    const auto over = made().adjudicated({}, 2);
    ASSERT_FALSE(over);
    const std::vector<Blocker> over_ceiling = {Blocker{Blocker::OverSubjectCeiling{"p3", 3, 2}}};
    EXPECT_EQ(over.error().blockers, over_ceiling);
    // Only P:7 is bound in made(). Two photos name P:8, and it must still be reported once.
    const std::vector<matching::Adjudication> unbound = {to_person("p1", walk_up("P", 8)),
                                                         to_person("p2", walk_up("P", 8))};
    const auto refused = made().adjudicated(unbound, std::nullopt);
    ASSERT_FALSE(refused);
    const std::vector<Blocker> nobody_bound = {Blocker{Blocker::UnboundWalkUp{DeviceId{"P"}, 8}}};
    EXPECT_EQ(refused.error().blockers, nobody_bound);
    // The decision replaces all three deliveries of p3 with one, which brings it under the
    // ceiling.
    const std::vector<matching::Adjudication> ends_excess = {to_person("p3", issued(1))};
    EXPECT_TRUE(made().adjudicated(ends_excess, 2));
}

}  // namespace

namespace ZEV_TEST_FILE {

// Every visible photo stands in exactly one list of a plan, adjudicated or
// not, and a hidden one in none; a photo's deliveries stay adjacent.
void expect_each_photo_once(const AssignmentPlan& plan, const std::set<std::string>& expected) {
    std::map<std::string, int> lists;
    std::string previous;
    std::set<std::string> delivered;
    for (const auto& d : plan.deliveries) {
        // Only the first entry of a run is counted. The order p1, p1, p2 gives each photo 1, while
        // p1, p2, p1 makes the second insert of p1 fail and its count 2.
        if (d.frame != previous) {
            EXPECT_TRUE(delivered.insert(d.frame).second) << d.frame << " delivered in two runs";
            ++lists[d.frame];
        }
        previous = d.frame;
    }
    for (const auto& l : plan.left_behind) ++lists[l.frame];
    for (const auto& g : plan.group_photos) ++lists[g.frame];
    std::set<std::string> seen;
    for (const auto& [frame, count] : lists) {
        EXPECT_EQ(count, 1) << frame;
        seen.insert(frame);
    }
    // Fails for an expected photo that is in no list as well as for one that should be in none,
    // such as a hidden one.
    EXPECT_EQ(seen, expected);
}

TEST(Plan, EachPhotoStandsInOneList) {
    // The fixed seed and plain remainders give the same data on each run; the library's
    // distributions may differ between implementations.
    std::mt19937_64 random(99);
    std::vector<event::LogEvent> events;
    std::uint64_t seq = 1;
    // Events lie 3000 to 11999 ms apart and are numbered without holes, since a gap would refuse
    // the plan. After the loop seq is the next free number, and the session end takes it.
    for (std::int64_t at = 0; at < 400000; at += 3000 + static_cast<std::int64_t>(random() % 9000), ++seq) {
        const auto pick = random() % 10;
        if (pick == 0)
            events.push_back(ev("P", seq, group_tap(5, "group"), at));
        else if (pick == 1 && seq > 1)
            events.push_back(ev("P", seq, void_of("P", seq - 1), at));
        else
            events.push_back(ev("P", seq, tap({issued(static_cast<std::int64_t>(1 + random() % 3)), issued(9)}), at));
    }
    events.push_back(ev("P", seq, session_end(seq), 500000));
    std::vector<matching::Frame> frames, hidden;
    std::vector<matching::FrameTag> tags;
    std::set<std::string> visible;
    for (int i = 0; i < 300; ++i) {
        const std::string id = "f" + std::to_string(1000 + i);
        // Times run from -10000 to 409999, so photos can fall before the first tap at 0, and each
        // seventh one comes from the uncalibrated body.
        auto f = frame(id, i % 7 ? "cam" : "stray", static_cast<std::int64_t>(random() % 420000) - 10000);
        if (i % 10 == 0) {
            hidden.push_back(f);
        } else {
            frames.push_back(f);
            visible.insert(id);
        }
        if (i % 4 == 0) tags.push_back(code_tag(id, {issued(static_cast<std::int64_t>(1 + random() % 3))}));
    }
    auto plan = plan_of(events, frames, tags, std::nullopt, hidden);
    ASSERT_TRUE(plan);
    expect_each_photo_once(*plan, visible);

    std::vector<matching::Adjudication> decisions;
    std::set<std::string> kept = visible;
    // Each third photo gets a decision: 3 is struck off, 6 goes to a group and 12 to subject 4.
    // Multiples of 30 are hidden, so a decision on them must not bring them into the plan. An odd
    // i is never hidden, so erase removes a visible id.
    for (int i = 0; i < 300; i += 3) {
        const std::string id = "f" + std::to_string(1000 + i);
        if (i % 2) {
            decisions.push_back(name_off(id));
            kept.erase(id);
        } else {
            decisions.push_back(i % 4 ? to_group(id, 6) : to_person(id, issued(4)));
        }
    }
    // A ceiling of 2 is enough, as a tap here names two subjects and a code one. The move gives
    // the plan up, so its own check has to come first.
    const auto adjudicated = std::move(*plan).adjudicated(decisions, 2);
    ASSERT_TRUE(adjudicated);
    expect_each_photo_once(*adjudicated, kept);
}

}  // namespace
}  // namespace zev::matching
