/*
 * Checks the pieces that limit and measure sending, each alone and with no network. A caller of
 * Concurrency notes its halving count when a send begins and hands it back to grow, so a success
 * from before a halving cannot raise the lowered limit. Times are given by hand or by a
 * ManualClock, so the expected figures are exact.
 */
#include "net/pace.hpp"

#include <gtest/gtest.h>

#include "net/tests/support/manual_clock.hpp"

namespace zev::net {
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;

TEST(SendPace, HalvesOnTroubleAndClimbsBackOnePerCleanSend) {
    Concurrency pace(10);
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < 4; ++i) {
        pace.halve();
        seen.push_back(pace.in_flight());
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{5, 2, 1, 1}));
    for (int i = 0; i < 3; ++i) pace.grow(pace.halvings());
    EXPECT_EQ(pace.in_flight(), 4u);

    auto noted = pace.halvings();
    pace.halve();
    pace.grow(noted);  // began before the halving
    EXPECT_EQ(pace.in_flight(), 2u);

    // The starting limit is also the ceiling, and a limit of 0 still admits one send.
    Concurrency top(2);
    top.grow(top.halvings());
    EXPECT_EQ(top.in_flight(), 2u);
    EXPECT_TRUE(top.admits(1));
    EXPECT_FALSE(top.admits(2));
    EXPECT_TRUE(Concurrency(0).admits(0));
}

TEST(SendPace, RateStandsOnOneWindowThenAveragesTwo) {
    Concurrency pace(10);
    pace.feed(100'000, 2'000);
    EXPECT_EQ(pace.rate(), 0u);
    pace.feed(100'000, 5'000);
    // 200,000 over 5,000 ms is 40,000 a second. The next window gives 20,000, averaged with this
    // one to 30,000; the last gives 200,000, and (20,000 + 200,000) / 2 is 110,000.
    EXPECT_EQ(pace.rate(), 40'000u);
    EXPECT_EQ(pace.rate_class(), 0);
    pace.feed(100'000, 10'000);
    EXPECT_EQ(pace.rate(), 30'000u);
    EXPECT_EQ(pace.rate_class(), 2);
    pace.feed(1'000'000, 15'000);
    EXPECT_EQ(pace.rate(), 110'000u);
    EXPECT_EQ(pace.rate_class(), 1);
}

TEST(SendPace, OverlappingFlightsCountEachMomentOnce) {
    testing::ManualClock clock;
    Flying flying(clock);
    {
        // Held by pointer so that it can end before the second: spans of 0-10 s and 5-15 s cover
        // 15 s, not 20.
        auto first = std::make_unique<Flying::Guard>(flying);
        clock.advance(5s);
        Flying::Guard second(flying);
        EXPECT_EQ(flying.count(), 2u);
        clock.advance(5s);
        first.reset();
        clock.advance(5s);
    }
    EXPECT_EQ(flying.count(), 0u);
    EXPECT_EQ(flying.active(), 15s);
}

TEST(SendPace, StartTimingSplitsTheWaitIntoPhases) {
    testing::ManualClock clock;
    const auto t0 = clock.now();
    Milestones with_press{t0, t0 + 1s, t0 + 3s, t0 + 4s, t0 + 6s};
    auto timing = with_press.timing(JobId{7}, t0 + 10s);
    ASSERT_TRUE(timing);
    // Before runs from 1 s to 3 s and making from 4 s to 6 s; listing takes the rest, 1 s + 4 s.
    EXPECT_EQ(*timing, (StartTiming{JobId{7}, 1000, 2000, 2000, 5000, 10000}));
    EXPECT_EQ(*timing->press_ms + timing->before_ms + timing->making_ms + timing->listing_ms, timing->total_ms);

    Milestones no_press{std::nullopt, t0, t0 + 2s, std::nullopt, std::nullopt};
    auto plain = no_press.timing(JobId{7}, t0 + 5s);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->press_ms);
    EXPECT_EQ(plain->making_ms, 0u);
    EXPECT_EQ(plain->before_ms + plain->listing_ms, plain->total_ms);

    Milestones odd{std::nullopt, t0 + 2s, t0, std::nullopt, std::nullopt};
    EXPECT_EQ(odd.timing(JobId{7}, t0 + 5s)->before_ms, 0u);
    EXPECT_FALSE((Milestones{t0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}.timing(JobId{7}, t0)));
}

TEST(SendPace, LostAnswersKeepTheLatestStatus) {
    LostAnswers lost;
    EXPECT_EQ(lost.last("a.jpg"), 0);
    lost.record("a.jpg", 502);
    lost.record("a.jpg", 0);
    lost.record("b.jpg", 504);
    EXPECT_EQ(lost.last("a.jpg"), 0);
    EXPECT_EQ(lost.last("b.jpg"), 504);
}

}  // namespace
}  // namespace zev::net
