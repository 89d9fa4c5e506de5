/*
 * Checks that erase_tree empties a name, reports a second erasure as absent, and clears leftovers
 * of an earlier, interrupted erasure in the same folder. Each test works in its own TempDir and
 * judges the outcome by listing what remains there.
 */
#include "store/fs/erase.hpp"

#include "store/fs/tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace zev::fs {
namespace ZEV_TEST_FILE {

using fs::testing::TempDir;

// Sorted because directory_iterator gives no fixed order, so the result can be compared with a
// literal list.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(EraseTree, RemovesTheTreeAndLeavesNothingBehind) {
    TempDir dir;
    std::filesystem::create_directories(dir / "42/thumbs");
    std::ofstream(dir / "42/thumbs/a.jpg") << "x";
    auto erased = erase_tree(dir / "42", 1000);
    ASSERT_TRUE(erased);
    EXPECT_EQ(*erased, Erasure::removed);
    EXPECT_TRUE(names_in(dir.path()).empty());
    EXPECT_EQ(erase_tree(dir / "42", 1001).value(), Erasure::absent);
}

TEST(EraseTree, SweepsATreeACrashLeftAside) {
    TempDir dir;
    // A crash after the rename left a half-deleted tree aside; its name was
    // already free again.
    std::filesystem::create_directories(dir / "41.erasing-5/thumbs");
    std::filesystem::create_directories(dir / "42");
    std::filesystem::create_directories(dir / "43");
    ASSERT_TRUE(erase_tree(dir / "42", 6));
    // The leftover ends in 5 while this call passed 6, so sweeping does not depend on matching
    // numbers; the unrelated 43 must survive.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"43"});
    EXPECT_EQ(erasing_name("/s/42", 7), "/s/42.erasing-7");
}

}  // namespace
}  // namespace zev::fs
