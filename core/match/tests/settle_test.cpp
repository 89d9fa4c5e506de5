#include "core/match/settle.hpp"

#include <gtest/gtest.h>

#include "core/match/tests/support/match_fixture.hpp"

namespace zev::matching {
namespace ZEV_TEST_FILE {

using namespace zev;
using namespace zev::event::testing;
using namespace zev::matching::testing;
using matching::FrameStatus;

std::vector<matching::Frame> photos_at(std::initializer_list<std::int64_t> instants) {
    std::vector<matching::Frame> out;
    for (auto at : instants) out.push_back(frame("at-" + std::to_string(at), "cam", at));
    return out;
}

const matching::FrameAssignment& at(const matching::MatchOutcome& out, std::int64_t instant) {
    return of(out, "at-" + std::to_string(instant));
}

// Taps A (subject 1) at 0 and B (subject 2) at 10000.
std::vector<event::Tap> a_then_b() {
    return {people_tap("P", 1, 0, {issued(1)}), people_tap("P", 2, 10000, {issued(2)})};
}

TEST(Settling, ADominantGapDecidesTheSideOfATap) {
    const auto out =
        matching::assign(one_phone(a_then_b(), photos_at({3000, 3500, 4000, 9500, 10000, 10500, 11000, 11500, 12500})));
    for (auto instant : {3000, 3500, 4000}) {
        EXPECT_EQ(at(out, instant).status, FrameStatus::Assigned);
        EXPECT_EQ(at(out, instant).target, people({issued(1)}));
    }
    // Held 500 ms before B, it moves forward along a 500 ms step.
    const auto& moved = at(out, 9500);
    EXPECT_EQ(moved.status, FrameStatus::Boundary);
    EXPECT_EQ(moved.target, people({issued(2)}));
    EXPECT_EQ(moved.tap, id_of("P", 2));
    EXPECT_EQ(moved.gap_before_ms, -500);
    EXPECT_FALSE(moved.gap_after_ms);
    EXPECT_EQ(moved.nearby.size(), 2u);  // as the filing pass found them
    for (auto instant : {10000, 10500, 11000, 11500}) {
        SCOPED_TRACE(instant);
        EXPECT_EQ(at(out, instant).status, FrameStatus::Boundary);
        EXPECT_EQ(at(out, instant).target, people({issued(2)}));
        EXPECT_EQ(at(out, instant).gap_before_ms, instant - 10000);
    }
    EXPECT_EQ(at(out, 12500).status, FrameStatus::Assigned);
}

TEST(Settling, TheDividingGapMustBeAtLeastThreeTimesEveryOther) {
    // Around B the gaps are 6000, 1000, 500 and then 2000 or 2001.
    const auto exactly = matching::assign(one_phone(a_then_b(), photos_at({3000, 9000, 10000, 10500, 12500})));
    EXPECT_EQ(at(exactly, 9000).status, FrameStatus::Boundary);
    EXPECT_EQ(at(exactly, 9000).target, people({issued(2)}));
    EXPECT_EQ(at(exactly, 10500).status, FrameStatus::Boundary);
    const auto short_of = matching::assign(one_phone(a_then_b(), photos_at({3000, 9000, 10000, 10500, 12501})));
    EXPECT_EQ(at(short_of, 9000).status, FrameStatus::Undecided);
    EXPECT_EQ(at(short_of, 10500).status, FrameStatus::Undecided);
}

TEST(Settling, DoubtLeavesHeldPhotosUndecided) {
    struct Case {
        const char* what;
        std::vector<event::Tap> taps;
        std::vector<matching::Frame> photos;
        std::vector<std::int64_t> undecided;
    };
    auto with_third_tap = a_then_b();
    with_third_tap.push_back(people_tap("P", 3, 12300, {issued(3)}));
    auto b_voided = a_then_b();
    b_voided[1] = voided_tap("P", 2, 10000);
    const std::vector<Case> cases = {
        {"a second tap inside the run",
         with_third_tap,
         photos_at({3000, 3500, 4000, 9500, 10000, 10500, 11000, 11500, 12500}),
         {9500, 10000, 10500, 11000, 11500, 12500}},
        {"no photo 2000 ms before the day's first tap",
         {people_tap("P", 1, 0, {issued(1)})},
         photos_at({500, 1000, 6000}),
         {500, 1000}},
        {"no photo 2000 ms after the last tap",
         a_then_b(),
         photos_at({3000, 9000, 10500, 11000}),
         {9000, 10500, 11000}},
        {"two equally large gaps", a_then_b(), photos_at({4000, 7000, 9500, 10000, 12500, 15500}), {9500, 10000}},
        {"near both edges",
         {people_tap("P", 1, 0, {issued(1)}), people_tap("P", 2, 3000, {issued(2)})},
         photos_at({-9000, 1500, 9000}),
         {1500}},
        {"settled onto a tap taken back",
         b_voided,
         photos_at({3000, 3500, 4000, 9500, 10000, 10500, 11000, 11500, 12500}),
         {9500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = matching::assign(one_phone(c.taps, c.photos));
        for (auto instant : c.undecided) {
            SCOPED_TRACE(instant);
            EXPECT_EQ(at(out, instant).status, FrameStatus::Undecided);
            EXPECT_FALSE(at(out, instant).target);
            EXPECT_TRUE(at(out, instant).tap);  // the filing pass's tap stays
        }
    }
}

TEST(Settling, AMoveForwardFollowsOnlyStepsOf3000MsOrLess) {
    // B at 20000; the run's dividing gap is before the photo 1 s ahead of B.
    const std::vector<event::Tap> taps = {people_tap("P", 1, 0, {issued(1)}), people_tap("P", 2, 20000, {issued(2)})};
    const auto close = matching::assign(one_phone(taps, photos_at({5000, 19000, 22000})));
    EXPECT_EQ(at(close, 19000).status, FrameStatus::Boundary);
    EXPECT_EQ(at(close, 19000).target, people({issued(2)}));
    EXPECT_EQ(at(close, 19000).gap_before_ms, -1000);

    const auto far = matching::assign(one_phone(taps, photos_at({5000, 19000, 22001})));
    EXPECT_EQ(at(far, 19000).status, FrameStatus::Undecided);

    // A missing sequence number right after B keeps the photo from crossing.
    auto gapped = one_phone({people_tap("P", 1, 0, {issued(1)}), people_tap("P", 2, 20000, {issued(2)}),
                             people_tap("P", 5, 90000, {issued(5)})},
                            photos_at({5000, 19000, 22000}));
    gapped.findings = {seq_gap("P", 3, 3)};
    EXPECT_EQ(at(matching::assign(gapped), 19000).status, FrameStatus::Undecided);
}

TEST(Settling, APhotoIsNeverMovedBackAcrossItsTap) {
    const std::vector<event::Tap> taps = {people_tap("P", 1, 0, {issued(1)}), people_tap("P", 2, 20000, {issued(2)})};
    // The run splits after the photo at 21000: it belongs before B, but was shot after it.
    const auto out = matching::assign(one_phone(taps, photos_at({17500, 21000, 35000})));
    EXPECT_EQ(at(out, 21000).status, FrameStatus::Undecided);
    EXPECT_EQ(at(out, 21000).tap, id_of("P", 2));
    // Held just after B and on B's side of the split: settled onto B.
    const auto stays = matching::assign(one_phone(taps, photos_at({5000, 20500, 21000, 23000})));
    EXPECT_EQ(at(stays, 20500).status, FrameStatus::Boundary);
    EXPECT_EQ(at(stays, 20500).target, people({issued(2)}));
    EXPECT_EQ(at(stays, 21000).status, FrameStatus::Boundary);
}

TEST(Settling, AGroupTapSettlesToItsGroup) {
    const std::vector<event::Tap> taps = {people_tap("P", 1, 0, {issued(1)}), group_tap_at("P", 2, 10000, 4, "group")};
    const auto out = matching::assign(one_phone(taps, photos_at({3000, 9500, 10000, 10500, 12500})));
    EXPECT_EQ(at(out, 9500).status, FrameStatus::Boundary);
    ASSERT_TRUE(at(out, 9500).target && at(out, 9500).target->group());
    EXPECT_EQ(at(out, 9500).target->group()->anchor, SubjectId{4});
}

TEST(Settling, HiddenNeighboursAndOtherPhonesShapeTheRun) {
    // Photos of a body on another phone do not count in this phone's run.
    auto input = one_phone(a_then_b(), photos_at({3000, 9500, 10000, 10500, 12500}));
    input.calibration.bodies.push_back(body_on("other", "Q"));
    input.frames.push_back(frame("q", "other", 8500));
    EXPECT_EQ(at(matching::assign(input), 9500).status, FrameStatus::Boundary);
    // The station orders by corrected instant, then id.
    auto out = matching::assign(one_phone({}, {frame("b", "cam", 5), frame("a", "cam", 5), frame("c", "cam", 1)}));
    std::vector<std::size_t> all = {0, 1, 2};
    const auto st = matching::station(out.assignments, all);
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(out.assignments[st[0].index].frame, "c");
    EXPECT_EQ(out.assignments[st[1].index].frame, "a");
    EXPECT_EQ(out.assignments[st[2].index].frame, "b");
}

}  // namespace
}  // namespace zev::matching
