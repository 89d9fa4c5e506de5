/*
 * Checks that epoch_ms drops fractions of a millisecond and saturates at the int64 limits, and
 * that SystemClock's wall time is a plausible present.
 */
#include "net/clock.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zev::net {
namespace ZEV_TEST_FILE {

TEST(WallClock, InstantsSaturateAndBeforeTheEpochIsTheSmallest) {
    EXPECT_EQ(epoch_ms(1, 999'999'999), 1999);
    EXPECT_EQ(epoch_ms(-1, 0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(epoch_ms(std::numeric_limits<std::int64_t>::max(), 0), std::numeric_limits<std::int64_t>::max());
    EXPECT_GT(SystemClock{}.wall_ms(), 1'700'000'000'000);
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::net
