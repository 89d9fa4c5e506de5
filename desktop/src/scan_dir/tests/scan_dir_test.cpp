/*
 * Checks how a login and a job id become a folder path, and which logins are refused.
 */
#include "desktop/src/scan_dir/scan_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zev::scan_dir {
namespace ZEV_TEST_FILE {

TEST(ScanDirPlace, LoginAndJobNameTheFolder) {
    EXPECT_EQ(ScanDir::of("/d/Scans", "ann", JobId{-42})->path(), "/d/Scans/ann/-42");
    // The explicit length keeps the NUL inside the last view.
    const std::string_view bads[] = {"", ".", "..", "a/b", "a\\b", std::string_view("a\0b", 3)};
    for (std::string_view bad : bads) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ScanDir::of("/d/Scans", bad, JobId{1}));
    }
    // One byte over the 255 limit.
    EXPECT_FALSE(ScanDir::of("/d/Scans", std::string(256, 'a'), JobId{1}));
}

}  // namespace
}  // namespace zev::scan_dir
