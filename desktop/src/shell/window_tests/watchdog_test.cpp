// The window tests' watchdog: a test that stops answering ends the process
// with its step named, its helpers put away first.
#include "desktop/src/shell/window_tests/support/watchdog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace zev::shell {
namespace ZEV_TEST_FILE {

TEST(Watchdog, AStuckTestEndsWithItsStepNamedAfterItsHelpersAreKilled) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testing::Watchdog watchdog(std::chrono::seconds(1));
            watchdog.step("waiting for the window");
            watchdog.before_exit([] { std::fputs("helpers killed\n", stderr); });
            for (;;) pause();
        },
        ::testing::ExitedWithCode(1),
        "the test stopped answering after the step \"waiting for the window\"\n"
        "helpers killed");
}

}  // namespace
}  // namespace zev::shell
