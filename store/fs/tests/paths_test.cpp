/*
 * Checks the path rules with tables of inputs and expected answers, all of them worked out on text
 * alone. The rules build on one another in strictness: a single component, a path inside a folder
 * after normalising, a path already in plain form, and outside text joined under a folder.
 */
#include "store/fs/paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zev::fs {
namespace ZEV_TEST_FILE {

TEST(PathCheck, SafeComponents) {
    struct Case {
        std::string name;
        bool safe;
    };
    // The length limit is tested on both sides, 255 bytes accepted and 256 refused. The NUL case
    // passes its length of 3, because the literal alone would stop at the NUL and become the
    // acceptable name "a".
    const Case cases[] = {
        {"anna", true},
        {"a.b", true},
        {"...", true},
        {std::string(255, 'x'), true},
        {"", false},
        {".", false},
        {"..", false},
        {std::string(256, 'x'), false},
        {"a/b", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_safe_component(c.name), c.safe);
    }
}

TEST(PathCheck, LiesWithinAfterNormalising) {
    struct Case {
        std::string path;
        std::string folder;
        bool within;
    };
    // Normalising comes before comparing: /photos/job/x/../a.jpg becomes /photos/job/a.jpg and
    // lies within, while a/../../b becomes ../b and leaves "a". The folder counts as lying within
    // itself.
    const Case cases[] = {
        {"/photos/job", "/photos/job", true},
        {"/photos/job/a/b.jpg", "/photos/job/", true},
        {"/photos//job/./a.jpg", "/photos/job", true},
        {"/photos/job/x/../a.jpg", "/photos/job", true},
        {"/photos/job/../../etc/passwd", "/photos/job", false},
        {"/photos/job/..", "/photos/job", false},
        {"/photos/jobs/a.jpg", "/photos/job", false},
        {"/photos", "/photos/job", false},
        {"photos/job/a.jpg", "/photos/job", false},
        {"a/../../b", "a", false},
        // Already normal on both sides: compared as text, by whole components.
        {"/photos/job/a.jpg", "/photos/job", true},
        {"/photos/jobx/a.jpg", "/photos/job", false},
        {"/photos/job", "/photos/job/a.jpg", false},
        {"/a.jpg", "/", true},
        {"/", "/", true},
        {"day/a.jpg", "day", true},
        {"dayx/a.jpg", "day", false},
        {"/photos/job/a.jpg", "/photos/job/.", true},
        {"/photos/job/./../a.jpg", "/photos/job", false},
        // Relative paths that climb out lie within no folder that climbs less far.
        {"../etc", ".", false},
        {"../etc", "", false},
        {"..", ".", false},
        {"a/../../etc", "./", false},
        {"../../etc", "..", false},
        {"../etc", "..", true},
        {"../x/../etc", "..", true},
        {"a/b", ".", true},
        {"a/b", "", true},
        {".", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " in " + c.folder);
        EXPECT_EQ(lies_within(c.path, c.folder), c.within);
    }
}

TEST(PathCheck, PlainPathsAreTheirOwnNormalForm) {
    for (std::string_view text : {"/", "/a", "/a/b.jpg", "a", "a/b", "/a/..b/c."}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(is_plain_path(text));
        EXPECT_EQ(std::filesystem::path(text).lexically_normal().native(), text);
    }
    // Refused does not mean that normalising would change the text: "/a/" and "." come out of
    // lexically_normal as they went in, yet are not plain.
    for (std::string_view text : {"", "//a", "/a/", "/a//b", "/a/./b", "/a/../b", ".", "a/.."}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(is_plain_path(text));
    }
}

TEST(PathCheck, OutsideTextJoinsOnlyWithinTheFolder) {
    struct Case {
        std::string relative;
        std::optional<std::string> joined;
    };
    // Text that would need normalising is refused, not repaired, so a//b.jpg fails although it
    // stays inside. A backslash is an ordinary character here, unlike in the component check
    // above.
    const Case cases[] = {
        {"a.jpg", "/p/a.jpg"},
        {"day 1/a.jpg", "/p/day 1/a.jpg"},
        {"x\\y.jpg", "/p/x\\y.jpg"},
        {"../a.jpg", std::nullopt},
        {"day/../../a.jpg", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"", std::nullopt},
        {"a//b.jpg", std::nullopt},
        {"./a.jpg", std::nullopt},
        {"a/", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        const auto joined = join_within("/p", c.relative);
        // The path is turned into optional text, so one comparison covers both the joined path and
        // the refusal.
        EXPECT_EQ(joined ? std::optional<std::string>(joined->string()) : std::nullopt, c.joined);
    }
}

}  // namespace
}  // namespace zev::fs
