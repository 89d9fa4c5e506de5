#include "desktop/src/upload/engine/pace.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "desktop/src/upload/engine/tests/support/run_fixture.hpp"

namespace zev::upload::engine::pace {
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;

TEST(EnginePace, HalvingNeverGoesBelowOne) {
    testing::RunFixture f;
    auto run = f.run(f.plan({}));
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < 4; ++i) {
        auto pace = run->pace.lock();
        pace->halve();
        seen.push_back(pace->in_flight());
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{5, 2, 1, 1}));
}

// The round's looks on a clock of its own: windows close at the first look
// at least 5 s after they began; the rate is one window's until two have
// closed, then the average of the last two.
TEST(EnginePace, WindowsRateAndSteadiness) {
    testing::RunFixture f;
    auto run = f.run(f.plan({}));
    Look look(*run->sent_bytes, run->started);
    auto state = [&] {
        auto pace = run->pace.lock();
        return std::pair{pace->rate(), steadiness(*pace)};
    };

    struct Step {
        std::chrono::milliseconds advance;
        std::uint64_t sent;  // added to the counter before the look
        std::uint64_t rate;
        Steadiness steadiness;
    };
    const Step steps[] = {
        {1s, 100'000, 0, Steadiness::unread},         // within the first window
        {3999ms, 100'000, 0, Steadiness::unread},     // 4.999 s
        {1ms, 800'000, 200'000, Steadiness::unread},  // the first window closes: 1 MB in 5 s
        {5s, 0, 100'000, Steadiness::steady},         // nothing in the second: 1 MB over 10 s
        {6s, 0, 0, Steadiness::sat_down},             // nothing over 11 s
        {2s, 500'000, 0, Steadiness::sat_down},       // the window is still open
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        f.clock.advance(s.advance);
        run->sent_bytes->fetch_add(s.sent);
        look.look(run->pace, f.clock.now());
        SCOPED_TRACE(i);
        EXPECT_EQ(state(), std::pair(s.rate, s.steadiness));
    }
    // 500 kB in this 5 s window beside the empty 6 s one before it.
    f.clock.advance(3s);
    look.look(run->pace, f.clock.now());
    EXPECT_EQ(state(), std::pair(std::uint64_t{500'000} * 1000 / 11'000, Steadiness::sat_down));
}

TEST(EnginePace, BytesSentBeforeTheRoundStartsCountInNoWindow) {
    testing::RunFixture f;
    auto run = f.run(f.plan({}));
    run->sent_bytes->store(50'000'000);
    Look look(*run->sent_bytes, run->started);
    f.clock.advance(5s);
    look.look(run->pace, f.clock.now());
    EXPECT_EQ(run->pace.lock()->rate(), 0u);
}

TEST(EnginePace, SteadinessWords) {
    EXPECT_EQ(steadiness_name(Steadiness::unread), "unread");
    EXPECT_EQ(steadiness_name(Steadiness::steady), "steady");
    EXPECT_EQ(steadiness_name(Steadiness::sat_down), "sat-down");
}

}  // namespace
}  // namespace zev::upload::engine::pace
