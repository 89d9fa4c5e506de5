/*
 * Writes and reads the marker that records a job's closing on this device. Two questions are kept
 * apart: what the marker says, which needs a well-formed line, and whether one stands, which needs
 * only that something exists under its name. A damaged marker therefore still counts as a closing,
 * although its details are lost.
 */
#include "store/cache/closing_marker.hpp"

#include <gtest/gtest.h>

#include "store/cache/roster_cache.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "store/fs/files.hpp"

namespace zev::store::cache::roster_cache {
namespace ZEV_TEST_FILE {

using fs::testing::names_in;
using fs::testing::put;
using fs::testing::TempDir;

TEST(ClosingMarker, WritesOneTabSeparatedLineAndReplacesIt) {
    TempDir dir;
    const auto roster = roster_path(dir.path(), JobId{3});
    EXPECT_FALSE(marker_stands(roster));
    EXPECT_EQ(closing(roster), std::nullopt);
    ASSERT_TRUE(write_closing_marker(roster, -12, CloseControl::remove_from_device).has_value());
    // The fields are the format name, the version, the signed time as given and the control's
    // name.
    EXPECT_EQ(*fs::read_whole(closing_path(roster), 100), "zev.roster-closing\t2\t-12\tremove-from-device\n");
    EXPECT_EQ(closing(roster), (ClosingMarker{-12, CloseControl::remove_from_device}));
    ASSERT_TRUE(write_closing_marker(roster, 1000, CloseControl::done).has_value());
    EXPECT_EQ(closing(roster), (ClosingMarker{1000, CloseControl::done}));
    EXPECT_TRUE(marker_stands(roster));
    // The second write replaced the first in place and left no temporary or lock file beside it.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"3.roster.closing"});
}

TEST(ClosingMarker, ReadsOnlyAWellFormedMarkerYetAnyMarkerStands) {
    TempDir dir;
    const auto roster = roster_path(dir.path(), JobId{3});
    struct Case {
        std::string text;
        std::optional<ClosingMarker> read;
    };
    // Trailing white space, plus signs and extra fields are tolerated. A wrong version, a missing
    // field, a number too large for 64 bits, a different letter case or spaces for tabs are not.
    // Invalid UTF-8 spoils the whole text, even when it comes after the line's end, as with the
    // lone 0xff byte.
    const Case cases[] = {
        {"zev.roster-closing\t2\t1000\tdone", ClosingMarker{1000, CloseControl::done}},
        {"zev.roster-closing\t2\t1000\tdone  \n\n", ClosingMarker{1000, CloseControl::done}},
        {"zev.roster-closing\t+2\t+1000\tdone\tmore\n", ClosingMarker{1000, CloseControl::done}},
        {"zev.roster-closing\t3\t1000\tdone\n", std::nullopt},
        {"zev.roster-closing\t2\t1000\n", std::nullopt},
        {"zev.roster-closing\t2\t99999999999999999999\tdone\n", std::nullopt},
        {"zev.roster-closing\t2\t1000\tDone\n", std::nullopt},
        {"zev.roster-closing 2 1000 done\n", std::nullopt},
        {"", std::nullopt},
        {"zev.roster-closing\t2\t1000\tdone\u00a0\u2028\n", ClosingMarker{1000, CloseControl::done}},
        {"zev.roster-closing\t2\t1000\tdone\n\xff", std::nullopt},
        {"zev.roster-closing\t2\t1000\tdone\xc3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        put(closing_path(roster), c.text);
        EXPECT_EQ(closing(roster), c.read);
        // Holds for the cases that do not parse too, including the empty file.
        EXPECT_TRUE(marker_stands(roster));
    }
    std::filesystem::remove(closing_path(roster));
    // Even a directory under the marker's name blocks the job, since only absence means open.
    std::filesystem::create_directory(closing_path(roster));
    EXPECT_EQ(closing(roster), std::nullopt);
    EXPECT_TRUE(marker_stands(roster));
}

}  // namespace
}  // namespace zev::store::cache::roster_cache
