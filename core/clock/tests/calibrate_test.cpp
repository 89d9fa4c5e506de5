/*
 * Checks calibration against small inputs whose results can be worked out by hand. Each test fills
 * a CalibrationInput with readings, marks and clock samples, then calls calibrate directly or
 * through a helper that expects exactly one camera body. In the expected segments an offset is
 * phone time minus camera time, and the start of a segment is in camera time. The tests go from
 * the readings of single passes to clock steps and losses, then to extreme instants and the
 * grouping of bodies by phone.
 */
#include "core/clock/calibrate.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/clock/tests/support/clock_fixture.hpp"

namespace zev::clock {
namespace ZEV_TEST_FILE {

using namespace zev::clock::testing;

using Strings = std::vector<std::string>;

OffsetSegment agreed(std::int64_t offset, std::int64_t window, Strings photos, std::int64_t from) {
    return OffsetSegment{offset, window, SegmentBasis{SegmentBasis::Agreed{}}, std::move(photos), from};
}

// Expects a single body. A refusal or another number of bodies returns an empty list, so the
// caller's comparison fails without reading a missing element.
std::vector<OffsetSegment> segments_of(const CalibrationInput& input) {
    auto calibration = calibrate(input);
    EXPECT_TRUE(calibration.has_value());
    if (!calibration || calibration->bodies.size() != 1) return {};
    return calibration->bodies.front().segments;
}

TEST(ClockCalibration, ReadingsOfOnePassIntersect) {
    struct Case {
        const char* name;
        std::vector<ClockReading> readings;
        OffsetSegment segment;
    };
    // A reading allows offsets from screen minus shot up to one resolution more, 1000 ms unless
    // given. In the second case 600 to 1600 and 100 to 1100 overlap in 600 to 1100: midpoint 850,
    // window 500, starting at the earliest shot, 4000. The third has 0 to 1000 against 5000 to
    // 6000, with no overlap and so no offset. At zero resolution the range is 10 to 11, and its
    // midpoint rounds down to 10.
    const Case cases[] = {
        {"one reading an hour apart",
         {reading("p1", "B", "P", 1000, 1000 + 3'600'000)},
         agreed(3'600'500, 1000, {"p1"}, 1000)},
        {"two overlapping readings",
         {reading("p2", "B", "P", 5000, 5600), reading("p1", "B", "P", 4000, 4100)},
         agreed(850, 500, {"p1", "p2"}, 4000)},
        {"readings apart contradict",
         {reading("p1", "B", "P", 0, 0), reading("p2", "B", "P", 10, 5010)},
         OffsetSegment{std::nullopt, std::nullopt, SegmentBasis{SegmentBasis::Contradicted{}}, {"p1", "p2"}, 0}},
        {"zero resolution counts as one millisecond", {reading("p1", "B", "P", 0, 10, 0)}, agreed(10, 1, {"p1"}, 0)},
        {"a photo read twice is listed twice",
         {reading("p1", "B", "P", 0, 100), reading("p1", "B", "P", 0, 100)},
         agreed(600, 1000, {"p1", "p1"}, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationInput input;
        input.readings = c.readings;
        input.marks = {mark("P", 1000)};
        EXPECT_EQ(segments_of(input), std::vector<OffsetSegment>{c.segment});
    }
}

TEST(ClockCalibration, ReadingHalfwayBetweenPassesGoesToTheEarlier) {
    CalibrationInput input;
    // "mid" lands on 2000, halfway between the passes at 3000 and 1000 (given
    // out of order); "early" lands on 1000.
    input.readings = {reading("mid", "B", "P", 1500, 1500), reading("early", "B", "P", 500, 500)};
    input.marks = {mark("P", 3000), mark("P", 1000)};
    // Both readings allow 0 to 1000, so they agree on 500. Photos come out in order although "mid"
    // was given first, and the segment starts at the earlier shot, 500.
    EXPECT_EQ(segments_of(input), std::vector<OffsetSegment>{agreed(500, 1000, {"early", "mid"}, 500)});

    // Past halfway it goes to the later pass.
    input.readings[0] = reading("mid", "B", "P", 1501, 1501);
    // "mid" now lands on 2001, which is 999 from the pass at 3000 and 1001 from the one at 1000,
    // so each pass has its own segment.
    const auto split = segments_of(input);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[1].photos, Strings{"mid"});
}

TEST(ClockCalibration, BodyOnTwoPhonesRefusesWithTheSmallestBody) {
    CalibrationInput input;
    // Z and Y are both seen on two phones, with Z given first. X sorts before both but has only
    // one phone, so it causes no refusal.
    input.readings = {reading("z1", "Z", "B-phone", 0, 0), reading("z2", "Z", "A-phone", 0, 0),
                      reading("y1", "Y", "B-phone", 0, 0), reading("y2", "Y", "A-phone", 0, 0),
                      reading("y3", "Y", "A-phone", 0, 0), reading("x1", "X", "A-phone", 0, 0)};
    const auto refused = calibrate(input);
    ASSERT_FALSE(refused.has_value());
    // Both phones are listed once and in ascending order, although A-phone showed up twice for Y
    // and after B-phone.
    EXPECT_EQ(refused.error(), (ClockError{BodyKey{"Y"}, {DeviceId{"A-phone"}, DeviceId{"B-phone"}}}));
}

TEST(ClockCalibration, SmallDriftsAddUpToAStep) {
    CalibrationInput input;
    input.readings = {reading("p1", "B", "P", 0, 1000)};  // offset 1500, from 0: threshold 1500
    input.marks = {mark("P", 1000)};
    // Between neighbouring samples of P the wall clock gains 10,030 ms and the monotonic clock
    // 10,000, a drift of 30 each time. The sample of Q sits in the middle to show that another
    // phone's clock does not break the pairing.
    input.samples = {sample("P", 10'000, 10'000), sample("P", 20'030, 20'000), sample("Q", 25'000, 1),
                     sample("P", 30'060, 30'000), sample("P", 40'090, 40'000), sample("P", 50'120, 50'000)};
    // A sum of 60 makes no step yet, but 90 does, and the offset goes from 1500 to 1590. The new
    // segment has no photos of its own, keeps the window of 1000 and starts at 38,500, the
    // sample's instant less the new offset.
    const std::vector<OffsetSegment> expected = {
        agreed(1500, 1000, {"p1"}, 0),
        // 30 + 30 + 30 at the third pair; the fourth pair starts again from 0.
        OffsetSegment{1590, 1000, SegmentBasis{SegmentBasis::Stepped{90}}, {}, 40'090 - 1590},
    };
    EXPECT_EQ(segments_of(input), expected);
}

TEST(ClockCalibration, LossLeavesNoOffsetUntilTheNextPass) {
    CalibrationInput input;
    input.readings = {reading("p1", "B", "P", 0, 1000), reading("p2", "B", "P", 90'000, 100'000)};
    input.marks = {mark("P", 1000), mark("P", 100'000)};
    // The second sample has a new boot id and a monotonic clock that fell from 50,000 to 10, so
    // the elapsed time between the two can't be compared.
    input.samples = {sample("P", 50'000, 50'000, "a"), sample("P", 60'000, 10, "b")};
    // The loss is placed with the last known offset, at 60,000 - 1500 = 58,500. The reading of p2
    // allows 10,000 to 11,000, so a new offset of 10,500 holds from its shot at 90,000.
    const std::vector<OffsetSegment> expected = {
        agreed(1500, 1000, {"p1"}, 0),
        OffsetSegment{std::nullopt, std::nullopt, SegmentBasis{SegmentBasis::Lost{}}, {}, 60'000 - 1500},
        agreed(10'500, 1000, {"p2"}, 90'000),
    };
    EXPECT_EQ(segments_of(input), expected);

    // A boot change whose monotonic clock runs on and agrees loses nothing.
    input.samples = {sample("P", 50'000, 50'000, "a"), sample("P", 60'000, 60'010, "b")};
    // Here the wall clock gains 10,000 ms and the monotonic clock 10,010; the 10 ms between them
    // make no step, and only the two agreed segments remain.
    EXPECT_EQ(segments_of(input).size(), 2u);
}

TEST(ClockCalibration, StepsAreAppliedOnlyAfterTheFirstAgreedSegment) {
    CalibrationInput input;
    input.marks = {mark("P", 1000)};
    // A 200 ms step whose instant (800) lies before the threshold (1500).
    input.samples = {sample("P", 0, 0), sample("P", 1000, 800)};
    input.readings = {reading("p1", "B", "P", 0, 1000)};
    EXPECT_EQ(segments_of(input), std::vector<OffsetSegment>{agreed(1500, 1000, {"p1"}, 0)});

    // Only contradicted segments: kept as they are, whatever the samples say.
    input.readings = {reading("p1", "B", "P", 0, 0), reading("p2", "B", "P", 0, 9000)};
    input.samples = {sample("P", 0, 0), sample("P", 100'000, 50'000)};
    const auto segments = segments_of(input);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].basis, SegmentBasis{SegmentBasis::Contradicted{}});
}

TEST(ClockCalibration, ExtremeInstantsSaturate) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    CalibrationInput input;
    // Differences such as max minus min do not fit in 64 bits. Each body has a single reading, yet
    // its first segment is expected to be contradicted rather than to carry an offset made from
    // saturated ends.
    input.readings = {reading("far", "B", "P", min, max), reading("high", "C", "P", 0, max),
                      reading("low", "D", "P", max, min)};
    input.marks = {mark("P", min), mark("P", max)};
    // The wall clock crosses the whole signed range and the monotonic clock the whole unsigned
    // one, so the comparison of the two is pushed to its limits as well.
    input.samples = {sample("P", min, 0), sample("P", max, std::numeric_limits<std::uint64_t>::max())};
    const auto calibration = calibrate(input);
    ASSERT_TRUE(calibration.has_value());
    ASSERT_EQ(calibration->bodies.size(), 3u);
    for (const auto& body : calibration->bodies) {
        SCOPED_TRACE(body.body.text);
        ASSERT_FALSE(body.segments.empty());
        EXPECT_EQ(body.segments.front().basis, SegmentBasis{SegmentBasis::Contradicted{}});
    }
    EXPECT_EQ(calibration->screen_photos, (Strings{"far", "high", "low"}));
}

TEST(ClockCalibration, ScreenPhotosAndPartitions) {
    CalibrationInput input;
    input.readings = {reading("y", "Y", "P", 0, 0), reading("z", "Z", "Q", 0, 0), reading("x", "X", "P", 0, 0)};
    input.screen_photos = {"w", "x"};
    const auto calibration = calibrate(input);
    ASSERT_TRUE(calibration.has_value());
    // The result joins the photos of the readings with those named in the input, in ascending
    // order, and "x", which is in both, appears once.
    EXPECT_EQ(calibration->screen_photos, (Strings{"w", "x", "y", "z"}));
    // Phones and the bodies under each are sorted, although Y was read before X. No marks are
    // given here, and calibration still succeeds.
    const std::vector<Partition> expected = {
        Partition{DeviceId{"P"}, {BodyKey{"X"}, BodyKey{"Y"}}},
        Partition{DeviceId{"Q"}, {BodyKey{"Z"}}},
    };
    EXPECT_EQ(calibration->partitions(), expected);
}

}  // namespace
}  // namespace zev::clock
