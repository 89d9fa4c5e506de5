/*
 * Runs the matcher on small made-up days and checks where each photo lands. A photo's body picks
 * the phone and the clock offset, the offset gives the corrected instant, and the instant picks a
 * tap of that phone; missing sequence numbers, the band around a tap and carried codes can then
 * change the status. Some tests call nearby, spans_a_hole and holes_of directly, on tap pointers
 * in instant order. The later tests check that output order and outcome are independent of input
 * order, and the last one covers the Distribution summary.
 */
#include "core/match/matcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/match/distribution.hpp"
#include "core/match/tests/support/match_fixture.hpp"

namespace zev::matching {
namespace ZEV_TEST_FILE {

using namespace zev;
using namespace zev::event::testing;
using namespace zev::matching::testing;
using matching::FrameStatus;

// The band is open at its edges: 1999 ms from a tap is held, 2000 ms is not. A lone held photo
// ends Undecided because settling needs a photo on each far side of the band. For the photo at
// 1999 the low edge is -2000, no photo stands at or before it, and the run is given up. Around A
// only one tap is nearby, since none comes before it; around B both are.
TEST(Matcher, TheBoundaryBandHoldsPhotosNearerThan2000Ms) {
    struct Case {
        std::int64_t at;
        FrameStatus status;
        std::size_t nearby;
    };
    // Taps A at 0 and B at 10000; each photo alone, so nothing settles a held one.
    const Case cases[] = {
        {2000, FrameStatus::Assigned, 0},  {1999, FrameStatus::Undecided, 1},  {8000, FrameStatus::Assigned, 0},
        {8001, FrameStatus::Undecided, 2}, {10000, FrameStatus::Undecided, 2}, {11999, FrameStatus::Undecided, 2},
        {12000, FrameStatus::Assigned, 0}, {0, FrameStatus::Undecided, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        const auto out = matching::assign(one_phone(
            {people_tap("P", 1, 0, {issued(1)}), people_tap("P", 2, 10000, {issued(2)})}, {frame("f", "cam", c.at)}));
        const auto& a = out.assignments.at(0);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.nearby.size(), c.nearby);
        // An Undecided photo must not keep the target of the tap it follows, or it would be filed
        // with a subject nobody confirmed.
        EXPECT_EQ(a.target.has_value(), c.status == FrameStatus::Assigned);
    }
    // Exactly on the edge, the photo belongs to A, and the two gaps add up to the 10000 ms between
    // the taps.
    const auto clear = matching::assign(one_phone(
        {people_tap("P", 1, 0, {issued(1)}), people_tap("P", 2, 10000, {issued(2)})}, {frame("f", "cam", 2000)}));
    const auto& a = clear.assignments.at(0);
    EXPECT_EQ(a.tap, id_of("P", 1));
    EXPECT_EQ(a.gap_before_ms, 2000);
    EXPECT_EQ(a.gap_after_ms, 8000);
    EXPECT_EQ(a.target, people({issued(1)}));
    EXPECT_EQ(a.device, DeviceId{"P"});
}

TEST(Matcher, NearbyTapsAreVouchedOnlyWhereTheLogCanVouch) {
    // The sequence numbers start at 5 so that there is room for a missing number below the first
    // tap.
    const std::vector<event::Tap> taps = {people_tap("P", 5, 0, {issued(1)}), group_tap_at("P", 6, 3000, 1, "group"),
                                          people_tap("P", 7, 6000, {issued(3)})};
    // The pointers refer into taps, which must outlive them and not be resized.
    std::vector<const event::Tap*> ptrs;
    for (const auto& t : taps) ptrs.push_back(&t);

    // Before the first tap: vouched when no number below its seq is missing.
    auto before = matching::nearby(ptrs, -500, {});
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].vouched, std::vector<SubjectRef>{issued(1)});
    before = matching::nearby(ptrs, -500, {2});
    ASSERT_EQ(before.size(), 1u);
    EXPECT_FALSE(before[0].vouched);
    // Here the photo is exactly 2000 ms before the first tap, so it is outside the band and no tap
    // counts as near.
    EXPECT_TRUE(matching::nearby(ptrs, -2000, {}).empty());

    // Just after the group tap: the tap before it, and the group tap (never vouched).
    auto after_group = matching::nearby(ptrs, 3100, {});
    // The photo is 100 ms after tap 6, so the candidates are that tap and the one whose interval
    // it closed. Tap 5 is vouched because no number is missing between 5 and 6.
    ASSERT_EQ(after_group.size(), 2u);
    EXPECT_EQ(after_group[0].tap, id_of("P", 5));
    EXPECT_TRUE(after_group[0].vouched);
    EXPECT_FALSE(after_group[1].vouched);

    // Near the last tap: a greater number missing after it unvouches it; the
    // number missing below the first tap's seq matters only in its leading band.
    auto near_last = matching::nearby(ptrs, 5500, {3, 6'000'000});
    // At 5500 the photo is 500 ms short of tap 7. Nothing follows tap 7, so its interval is open
    // and any greater missing number, however large, falls into it.
    ASSERT_EQ(near_last.size(), 2u);
    EXPECT_EQ(near_last[0].tap, id_of("P", 6));
    EXPECT_EQ(near_last[1].tap, id_of("P", 7));
    EXPECT_FALSE(near_last[1].vouched);
    auto first_band = matching::nearby(ptrs, 500, {3});
    ASSERT_EQ(first_band.size(), 1u);
    EXPECT_FALSE(first_band[0].vouched);
    // Tap 5's interval ends at tap 6, so a missing number far above the last tap does not touch
    // it.
    EXPECT_TRUE(matching::nearby(ptrs, 500, {6'000'000})[0].vouched);
}

TEST(Matcher, SpansAHoleLooksBetweenNeighboursAndAfterTheLast) {
    const std::vector<event::Tap> taps = {people_tap("P", 2, 0, {issued(1)}), people_tap("P", 5, 100, {issued(2)})};
    std::vector<const event::Tap*> ptrs{&taps[0], &taps[1]};
    EXPECT_FALSE(matching::spans_a_hole(ptrs, 0, {}));
    // The taps have numbers 2 and 5, so a missing 3 could be a lost tap between them.
    EXPECT_TRUE(matching::spans_a_hole(ptrs, 0, {3}));
    EXPECT_FALSE(matching::spans_a_hole(ptrs, 0, {2, 5}));  // strictly between only
    // From the last tap only greater numbers count; 3 lies below 5 and belongs to the interval
    // before.
    EXPECT_FALSE(matching::spans_a_hole(ptrs, 1, {3}));
    EXPECT_TRUE(matching::spans_a_hole(ptrs, 1, {6}));
    // An index past the last tap answers false and must not read beyond the span.
    EXPECT_FALSE(matching::spans_a_hole(ptrs, 2, {6}));
}

TEST(Matcher, AGapReportsAtMost4097MissingNumbers) {
    // Only the first finding counts: 10 to 10009 is cut after 4097 numbers, at 10 + 4096 = 4106.
    // The others add nothing, being for another phone, with a range that runs backwards, or made
    // with 8 where job 7 is asked for.
    const std::vector<event::Finding> findings = {seq_gap("P", 10, 10009), seq_gap("Q", 1, 3), seq_gap("P", 9, 8),
                                                  seq_gap("P", 20000, 20000, 8)};
    const auto holes = matching::holes_of(findings, DeviceId{"P"}, JobId{7});
    ASSERT_EQ(holes.size(), 4097u);
    EXPECT_EQ(holes.front(), 10u);
    EXPECT_EQ(holes.back(), 4106u);
    // A range that ends at the greatest 64-bit number: a loop that counts up while the number is
    // at or below the end would wrap to zero and never stop.
    const std::vector<event::Finding> at_the_end = {seq_gap("P", UINT64_MAX - 1, UINT64_MAX)};
    EXPECT_EQ(matching::holes_of(at_the_end, DeviceId{"P"}, JobId{7}).size(), 2u);

    // A tap interval wholly beyond the marked numbers is not MissingTaps; one
    // that spans them is.
    auto input = one_phone({people_tap("P", 1, 0, {issued(1)}), people_tap("P", 5000, 10000, {issued(2)}),
                            people_tap("P", 5001, 20000, {issued(3)})},
                           {frame("a", "cam", 5000), frame("b", "cam", 15000), frame("c", "cam", 25000)});
    // The marks stop at 2 + 4096 = 4098. Taps 1 and 5000 enclose them, so photo a is MissingTaps;
    // nothing lies between 5000 and 5001, and no mark is above 5001, so b and c are Assigned.
    input.findings = {seq_gap("P", 2, 10001)};
    const auto out = matching::assign(input);
    EXPECT_EQ(of(out, "a").status, FrameStatus::MissingTaps);
    // MissingTaps keeps the target of the tap before the photo, so the status must be read before
    // the target is used.
    EXPECT_EQ(of(out, "a").target, people({issued(1)}));
    EXPECT_EQ(of(out, "b").status, FrameStatus::Assigned);
    EXPECT_EQ(of(out, "c").status, FrameStatus::Assigned);
}

TEST(Matcher, TapsThatCannotPlaceAPhotoGiveTheirStatus) {
    auto input = one_phone({people_tap("P", 1, 0, {issued(1)}), voided_tap("P", 2, 10000), contested_tap("P", 3, 20000),
                            people_tap("P", 4, 30000, {issued(4)})},
                           {frame("early", "cam", -5000), frame("void", "cam", 15000), frame("argued", "cam", 25000),
                            frame("last", "cam", 40000), frame("loose", "other", 15000)});
    // Tap 4 has no successor, so a missing 9 leaves open whether another tap came before the photo
    // at 40000.
    input.findings = {seq_gap("P", 9, 9)};  // above the last tap's seq
    const auto out = matching::assign(input);
    // At 5000 ms ahead of the first tap the photo is outside its band, so it has no nearby taps,
    // but the gap to that tap is still reported.
    EXPECT_EQ(of(out, "early").status, FrameStatus::BeforeFirstTap);
    EXPECT_TRUE(of(out, "early").nearby.empty());
    EXPECT_FALSE(of(out, "early").tap);
    EXPECT_EQ(of(out, "early").gap_after_ms, 5000);
    EXPECT_EQ(of(out, "void").status, FrameStatus::VoidedSubject);
    EXPECT_FALSE(of(out, "void").target);
    // A voided tap still claims its interval: the photo points to it and does not fall back to the
    // subject of tap 1.
    EXPECT_EQ(of(out, "void").tap, id_of("P", 2));
    EXPECT_EQ(of(out, "argued").status, FrameStatus::UnresolvedSubject);
    EXPECT_EQ(of(out, "last").status, FrameStatus::MissingTaps);
    EXPECT_EQ(of(out, "loose").status, FrameStatus::Uncalibrated);
    EXPECT_FALSE(of(out, "loose").device);
    // A body without calibration belongs to no phone, so its photos have no device and the body is
    // reported once for the user of the outcome.
    EXPECT_EQ(out.unplaced_bodies, std::vector<BodyKey>{BodyKey{"other"}});
}

TEST(Matcher, CalibrationDecidesTheCorrectedInstant) {
    auto input = one_phone({people_tap("P", 1, 1000, {issued(1)}), people_tap("P", 2, 100000, {issued(2)})}, {});
    // Each segment gives the instant it starts at and the offset from there on, if known. The last
    // body's offset is so large that adding any positive camera time overflows.
    input.calibration.bodies = {
        {BodyKey{"seg"}, DeviceId{"P"}, {segment(50000, 5000), segment(60000, std::nullopt), segment(70000, -50000)}},
        {BodyKey{"bare"}, DeviceId{"P"}, {}},
        {BodyKey{"huge"}, DeviceId{"P"}, {segment(0, INT64_MAX)}},
    };
    input.calibration.screen_photos = {"screen-a", "screen-b"};
    // "late" falls in the third segment: 160000 - 50000 = 110000, which is after the second tap at
    // 100000. "no-offset" falls in the second, which has no offset, and must not borrow one from
    // its neighbours.
    input.frames = {frame("first-seg", "seg", 0), frame("no-offset", "seg", 65000), frame("late", "seg", 160000),
                    frame("bare", "bare", 5000),  frame("overflow", "huge", 10),    frame("screen-b", "seg", 65000),
                    frame("screen-a", "stray", 1)};
    const auto out = matching::assign(input);
    EXPECT_EQ(of(out, "first-seg").corrected_at_ms, 5000);  // before the first segment: its offset
    EXPECT_EQ(of(out, "first-seg").status, FrameStatus::Assigned);
    EXPECT_EQ(of(out, "no-offset").status, FrameStatus::Uncalibrated);
    EXPECT_EQ(of(out, "late").corrected_at_ms, 110000);
    EXPECT_EQ(of(out, "late").target, people({issued(2)}));
    EXPECT_EQ(of(out, "bare").status, FrameStatus::Uncalibrated);
    EXPECT_EQ(of(out, "overflow").status, FrameStatus::Uncalibrated);
    // An overflowing sum counts as no corrected instant; it is not clamped, since a clamped value
    // would place the photo after the last tap.
    EXPECT_FALSE(of(out, "overflow").corrected_at_ms);
    for (const char* screen : {"screen-a", "screen-b"}) {
        const auto& a = of(out, screen);
        // Screen photos keep this status whatever their calibration: one lies in a segment without
        // offset, the other comes from an unknown body.
        EXPECT_EQ(a.status, FrameStatus::CalibrationFrame);
        EXPECT_FALSE(a.corrected_at_ms || a.tap || a.target || a.gap_after_ms);
    }
    EXPECT_EQ(of(out, "screen-b").device, DeviceId{"P"});
    // "stray" is listed although its only photo is a screen photo; "bare" and "huge" are not,
    // because they do have a phone.
    EXPECT_EQ(out.unplaced_bodies, std::vector<BodyKey>{BodyKey{"stray"}});
}

TEST(Matcher, PhotosGoToTheirOwnPhonesTaps) {
    matching::MatchInput input;
    input.timeline.job = JobId{7};
    // Both phones use sequence number 1, so taps can be told apart only by phone and number
    // together.
    input.timeline.taps = {people_tap("P", 1, 0, {issued(1)}), people_tap("Q", 1, 5000, {issued(2)})};
    input.calibration.bodies = {body_on("cam-p", "P"), body_on("cam-q", "Q", -1000)};
    // For p the tap at 5000 is more recent, but it is on the other phone, so subject 1 stands.
    // q-early becomes 1000 - 1000 = 0, before the first tap on Q, and the tap on P at 0 does not
    // help it.
    input.frames = {frame("p", "cam-p", 9000), frame("q", "cam-q", 10000), frame("q-early", "cam-q", 1000)};
    const auto out = matching::assign(input);
    EXPECT_EQ(of(out, "p").target, people({issued(1)}));
    EXPECT_EQ(of(out, "q").target, people({issued(2)}));
    EXPECT_EQ(of(out, "q").corrected_at_ms, 9000);
    EXPECT_EQ(of(out, "q-early").status, FrameStatus::BeforeFirstTap);
    EXPECT_EQ(of(out, "q").device, DeviceId{"Q"});
}

TEST(Matcher, NoTapsLeaveEveryCalibratedPhotoBeforeTheFirst) {
    const auto out = matching::assign(one_phone({}, {frame("a", "cam", 0), frame("b", "cam", 99999)}));
    for (const auto& a : out.assignments) {
        EXPECT_EQ(a.status, FrameStatus::BeforeFirstTap);
        EXPECT_TRUE(a.nearby.empty());
        // With no tap to come there is no gap to report, so the field stays empty and does not
        // hold a zero.
        EXPECT_FALSE(a.gap_after_ms);
    }
}

// Taps A (1) at 0, B (2) at 10000, a group tap at 40000 and nothing more.
matching::MatchOutcome coded(std::vector<matching::FrameTag> tags, std::vector<matching::Frame> frames,
                             std::vector<event::Tap> taps = {}) {
    // An empty list means the default day, so this helper cannot stand for a day without taps.
    if (taps.empty())
        taps = {people_tap("P", 1, 0, {issued(1)}), people_tap("P", 2, 10000, {issued(2)}),
                group_tap_at("P", 3, 40000, 2, "group")};
    auto input = one_phone(std::move(taps), std::move(frames));
    input.tags = std::move(tags);
    return matching::assign(input);
}

TEST(Matcher, ACarriedCodeIsWeighedAgainstTheTaps) {
    struct Case {
        const char* what;
        matching::Frame photo;
        std::vector<matching::FrameTag> tags;
        FrameStatus status;
    };
    // At -9000 no tap is near and the code decides alone; at -500 the first tap is near, so a code
    // that names someone else disagrees. At 9500 taps 1 and 2 are both near: code 2 picks a side,
    // code 3 matches neither. Several tags on one photo must be equal, else they count as unknown.
    const std::vector<Case> cases = {
        {"agrees with its tap", frame("f", "cam", 5000), {code_tag("f", {issued(1)})}, FrameStatus::Assigned},
        {"names another", frame("f", "cam", 5000), {code_tag("f", {issued(2)})}, FrameStatus::TagDisagrees},
        {"unknown code", frame("f", "cam", 5000), {unknown_tag("f")}, FrameStatus::UnknownTag},
        {"people against a group", frame("f", "cam", 45000), {code_tag("f", {issued(2)})}, FrameStatus::TagDisagrees},
        {"far before the first tap", frame("f", "cam", -9000), {code_tag("f", {issued(9)})}, FrameStatus::Tagged},
        {"before the first, naming it", frame("f", "cam", -500), {code_tag("f", {issued(1)})}, FrameStatus::Tagged},
        {"before the first, naming another",
         frame("f", "cam", -500),
         {code_tag("f", {issued(9)})},
         FrameStatus::TagDisagrees},
        {"undecided, naming one side", frame("f", "cam", 9500), {code_tag("f", {issued(2)})}, FrameStatus::Tagged},
        {"undecided, naming neither", frame("f", "cam", 9500), {code_tag("f", {issued(3)})}, FrameStatus::TagDisagrees},
        {"two tags that differ",
         frame("f", "cam", 5000),
         {code_tag("f", {issued(1)}), code_tag("f", {issued(2)})},
         FrameStatus::UnknownTag},
        {"two equal tags",
         frame("f", "cam", 5000),
         {code_tag("f", {issued(1)}), code_tag("f", {issued(1)})},
         FrameStatus::Assigned},
        {"people then unknown",
         frame("f", "cam", 5000),
         {code_tag("f", {issued(1)}), unknown_tag("f")},
         FrameStatus::UnknownTag},
        {"code order matters", frame("f", "cam", -9000), {code_tag("f", {issued(2), issued(1)})}, FrameStatus::Tagged},
        {"a tag of another photo", frame("f", "cam", 5000), {code_tag("g", {issued(2)})}, FrameStatus::Assigned},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = coded(c.tags, {c.photo});
        const auto& a = out.assignments.at(0);
        EXPECT_EQ(a.status, c.status);
        if (c.status == FrameStatus::Tagged) {
            // The references are compared in order, so a code for 2 then 1 must not come back
            // sorted.
            EXPECT_EQ(*a.target->refs(), *c.tags.at(0).tagged.refs());
        }
        // What the photo carried is recorded even when the code is unknown or disagrees; only the
        // case with a tag for photo g leaves it empty.
        EXPECT_EQ(a.tagged.has_value(), c.tags.at(0).frame == "f");
    }
    // TagDisagrees keeps the target its tap gave it; consumers file it with nobody.
    EXPECT_EQ(coded({code_tag("f", {issued(2)})}, {frame("f", "cam", 5000)}).assignments[0].target,
              people({issued(1)}));
}

TEST(Matcher, CodesOnUncalibratedAndOddPhotos) {
    const std::vector<matching::FrameTag> tags = {code_tag("lost", {issued(5)}), code_tag("screen", {issued(5)}),
                                                  unknown_tag("screen2"), code_tag("void", {issued(5)}),
                                                  unknown_tag("void2")};
    const std::vector<matching::Frame> frames = {frame("lost", "nobody", 1), frame("void", "cam", 15000),
                                                 frame("void2", "cam", 15000)};
    // The three days differ in one tap at 90000: none, a group tap or a voided one.
    const std::vector<event::Tap> no_groups = {people_tap("P", 1, 0, {issued(1)}), voided_tap("P", 2, 10000)};
    auto with_groups = no_groups;
    with_groups.push_back(group_tap_at("P", 3, 90000, 1, "group"));
    auto voided_group = no_groups;
    voided_group.push_back(voided_tap("P", 3, 90000));

    const auto plain = coded(tags, frames, no_groups);
    EXPECT_EQ(of(plain, "lost").status, FrameStatus::Tagged);
    EXPECT_EQ(of(plain, "lost").target, people({issued(5)}));
    // A readable code does not override a voided tap, but it is kept in tagged so that it can be
    // consulted later. An unknown code does replace the status.
    EXPECT_EQ(of(plain, "void").status, FrameStatus::VoidedSubject);
    EXPECT_EQ(of(plain, "void").tagged, matching::Tagged::subjects({issued(5)}));
    EXPECT_EQ(of(plain, "void2").status, FrameStatus::UnknownTag);
    // One group tap in the day is enough to stop a code from placing a photo that has no instant;
    // a voided tap is not.
    EXPECT_EQ(of(coded(tags, frames, with_groups), "lost").status, FrameStatus::Uncalibrated);
    EXPECT_EQ(of(coded(tags, frames, voided_group), "lost").status, FrameStatus::Tagged);

    auto input = one_phone(no_groups, {frame("screen", "cam", 1), frame("screen2", "cam", 2)});
    input.calibration.screen_photos = {"screen", "screen2"};
    input.tags = tags;
    const auto screens = matching::assign(input);
    for (const auto& a : screens.assignments) EXPECT_EQ(a.status, FrameStatus::CalibrationFrame);
}

TEST(Matcher, AssignmentsComeOutByBodyInstantAndId) {
    matching::MatchInput input;
    input.timeline.job = JobId{7};
    input.calibration.bodies = {body_on("b", "P"), body_on("a", "P")};
    input.frames = {frame("z", "b", 5),    frame("y", "a", 9),    frame("x", "b", 5),   frame("w", "b", 1),
                    frame("v", "none", 0), frame("u", "gone", 0), frame("t", "none", 1)};
    const auto out = matching::assign(input);
    std::vector<std::string> ids;
    for (const auto& a : out.assignments) ids.push_back(a.frame);
    // Bodies come first, so y at 9 precedes w at 1. x and z share an instant and go by id.
    // Uncalibrated photos go by camera time: v at 0 precedes t at 1, though t is the smaller id.
    EXPECT_EQ(ids, (std::vector<std::string>{"y", "w", "x", "z", "u", "v", "t"}));
    EXPECT_EQ(out.unplaced_bodies, (std::vector<BodyKey>{BodyKey{"gone"}, BodyKey{"none"}}));
}

// A day of two phones and three bodies: the outcome does not depend on the
// order the photos, tags or taps are handed in.
TEST(Matcher, TheOutcomeDoesNotDependOnInputOrder) {
    // The fixed seed makes a failure repeatable, and taking remainders of the raw output keeps the
    // built day the same under any standard library.
    std::mt19937_64 random(20240611);
    matching::MatchInput input;
    input.timeline.job = JobId{7};
    input.calibration.bodies = {body_on("c1", "P", 250), body_on("c2", "P", -700), body_on("c3", "Q", 1200)};
    input.calibration.screen_photos = {"f0007", "f0100"};
    for (const char* phone : {"P", "Q"}) {
        std::int64_t at = 0;
        for (std::uint64_t seq = 1; seq <= 40; ++seq) {
            // Steps of 2000 to 21999 ms keep the instants of one phone strictly rising, so two of
            // its taps never tie.
            at += 2000 + static_cast<std::int64_t>(random() % 20000);
            if (seq % 13 == 0)
                input.timeline.taps.push_back(voided_tap(phone, seq, at));
            else if (seq % 17 == 0)
                input.timeline.taps.push_back(group_tap_at(phone, seq, at, 3, "group"));
            else
                input.timeline.taps.push_back(people_tap(phone, seq, at, {issued(static_cast<std::int64_t>(seq % 9))}));
        }
    }
    input.findings = {seq_gap("Q", 30, 30)};
    // c4 has no calibration entry, so the day also holds photos that cannot be placed.
    const char* bodies[] = {"c1", "c2", "c3", "c4"};
    for (int i = 0; i < 400; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "f%04d", i);
        input.frames.push_back(frame(id, bodies[random() % 4], static_cast<std::int64_t>(random() % 500000)));
        // A photo gets at most one tag, with a subject from 0 to 8, the same range the people taps
        // use, so some codes agree and others do not.
        if (random() % 5 == 0) input.tags.push_back(code_tag(id, {issued(static_cast<std::int64_t>(random() % 9))}));
    }
    // Taps of the two phones may share an instant; the id then settles their order.
    std::ranges::sort(input.timeline.taps, [](const event::Tap& a, const event::Tap& b) {
        return std::tie(a.wall_ms, a.id) < std::tie(b.wall_ms, b.id);
    });
    const auto expected = matching::assign(input);
    std::size_t settled = 0, undecided = 0;
    for (const auto& a : expected.assignments) {
        settled += a.status == FrameStatus::Boundary;
        undecided += a.status == FrameStatus::Undecided;
    }
    // Without this check the comparison could pass on a day that never reaches the settling step.
    EXPECT_GT(settled + undecided, 0u);  // the day holds photos near taps

    // Each round starts from the original input while the generator runs on, so the orders differ.
    // Shuffled taps matter most: count_at_or_before searches by halving and needs them in instant
    // order, so assign must restore it.
    for (int round = 0; round < 5; ++round) {
        auto shuffled = input;
        std::ranges::shuffle(shuffled.frames, random);
        std::ranges::shuffle(shuffled.tags, random);
        std::ranges::shuffle(shuffled.timeline.taps, random);
        EXPECT_EQ(matching::assign(shuffled), expected) << "round " << round;
    }
}

TEST(Distribution, SummarisesByNearestRank) {
    auto range = [](std::int64_t from, std::int64_t to) {
        std::vector<std::int64_t> v;
        // Values are handed over from high to low, so a summary that forgot to sort would fail.
        for (std::int64_t i = to; i >= from; --i) v.push_back(i);
        return v;
    };
    using matching::Distribution;
    EXPECT_EQ(Distribution::from_values({}), std::nullopt);
    EXPECT_EQ(Distribution::from_values({7}), (Distribution{1, 7, 7, 7, 7}));
    // The five numbers are count, lowest, 50th percentile, 95th percentile and highest. The rank
    // is the share of the count, rounded up: for two values 0.5 x 2 = 1 gives 1 and 0.95 x 2 = 1.9
    // gives the second, 2. For 20 values the ranks are 10 and 19.
    EXPECT_EQ(Distribution::from_values({2, 1}), (Distribution{2, 1, 1, 2, 2}));
    EXPECT_EQ(Distribution::from_values(range(1, 20)), (Distribution{20, 1, 10, 19, 20}));
    EXPECT_EQ(Distribution::from_values(range(1, 100)), (Distribution{100, 1, 50, 95, 100}));
    // Each result is one of the given values, never an average, so the extremes of the range
    // cannot overflow.
    EXPECT_EQ(Distribution::from_values({INT64_MIN, INT64_MAX, 0}),
              (Distribution{3, INT64_MIN, 0, INT64_MAX, INT64_MAX}));
}

}  // namespace
}  // namespace zev::matching
