/*
 * Tests the walk that lists a folder's photos, on real files in a temporary directory, and the
 * small helpers that judge one file. A walk has three outcomes, and the tests unwrap them in turn:
 * an error when the root cannot be listed, an empty optional when the callback stopped it, and
 * otherwise the candidates with counts of what was passed over. The callback is also used to act
 * at an exact moment of the walk, so the number and order of its calls matter here. The helpers
 * cover the container by name, by first bytes, and the time stamp.
 */
#include "desktop/src/scan/walk.hpp"

#include "store/fs/tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::scan {
namespace ZEV_TEST_FILE {

using zev::fs::testing::spit;

using testing::FixtureDir;

const KeepGoing always = [] { return true; };

// Keeps the order of the candidates, so comparing the result checks the sorting as well as the
// set.
std::vector<std::string> ids_of(const Walked& w) {
    std::vector<std::string> out;
    for (const auto& c : w.candidates) out.push_back(c.id);
    return out;
}

TEST(FolderWalk, CountsWhatItPassesOverAndSortsById) {
    FixtureDir tmp;
    const auto root = tmp / "root";
    spit(root / "b.JPG", "jpeg");
    spit(root / "day1/cardA/IMG_1.JPG", "jpeg");
    spit(root / "a.png", "png");
    // Stays a photo: "_original" marks a backup only at the very end of the name, after the
    // extension, as in the next two files.
    spit(root / "x_original.jpg", "kept");
    spit(root / "IMG_0001.JPG_original", "backup");
    spit(root / "_original", "backup");
    spit(root / ".DS_Store", "other");
    spit(root / "c.heic", "other");
    spit(root / "README", "other");
    spit(root / ".thumbs/t.jpg", "hidden folder, not counted");
    spit(tmp / "outside.jpg", "jpeg");
    std::filesystem::create_directories(tmp / "outside-dir");
    spit(tmp / "outside-dir/o.jpg", "jpeg");
    // Both targets lie outside the root. If links were followed, "link.jpg" and "linked-dir/o.jpg"
    // would turn up as candidates; instead each link counts once as other.
    std::filesystem::create_symlink(tmp / "outside.jpg", root / "link.jpg");
    std::filesystem::create_symlink(tmp / "outside-dir", root / "linked-dir");

    auto walked = walk::walk_while(root, always);
    ASSERT_TRUE(walked);
    ASSERT_TRUE(*walked);
    const Walked& w = **walked;
    EXPECT_EQ(ids_of(w), (std::vector<std::string>{"a.png", "b.JPG", "day1/cardA/IMG_1.JPG", "x_original.jpg"}));
    EXPECT_EQ(w.skipped_backups, 2u);
    EXPECT_EQ(w.skipped_other, 5u);  // .DS_Store, c.heic, README and the two links
    EXPECT_EQ(w.unreadable_dirs, 0u);
    const Candidate& b = w.candidates[1];
    EXPECT_EQ(b.path, root / "b.JPG");
    EXPECT_EQ(b.size, 4u);
    // The contents are plain words with no image signature, so the container can only come from
    // the name.
    EXPECT_EQ(b.container, photo::Container::jpeg);
    EXPECT_TRUE(b.stamp);
    EXPECT_EQ(w.candidates[0].container, photo::Container::png);
}

TEST(FolderWalk, ManyFoldersAreWalkedWholeWithTheirCountsSummed) {
    // Folders several deep and wide, listed on a few threads: every file once,
    // in id order, and what every folder passed over counted.
    FixtureDir tmp;
    const auto root = tmp / "root";
    std::vector<std::string> expected;
    for (int day = 0; day < 12; ++day) {
        for (int card = 0; card < 3; ++card) {
            const std::string folder = "day" + std::to_string(day) + "/card" + std::to_string(card);
            for (int i = 0; i < 4; ++i) {
                const std::string id = folder + "/IMG_" + std::to_string(i) + ".JPG";
                spit(root / id, "jpeg");
                expected.push_back(id);
            }
            spit(root / folder / "notes.txt", "other");
            spit(root / folder / "IMG_0.JPG_original", "backup");
        }
    }
    std::ranges::sort(expected);

    auto walked = walk::walk_while(root, always);
    ASSERT_TRUE(walked && *walked);
    const Walked& w = **walked;
    EXPECT_EQ(ids_of(w), expected);
    // 12 days with 3 cards each make 36 folders, and each holds one text file and one backup
    // beside its 4 photos.
    EXPECT_EQ(w.skipped_other, 36u);
    EXPECT_EQ(w.skipped_backups, 36u);
    EXPECT_EQ(w.unreadable_dirs, 0u);

    // Adds the files and walks again: every file, in id order.
    const auto add_then_walk = [&](const std::vector<std::string>& ids) {
        for (const std::string& id : ids) {
            spit(root / id, "jpeg");
            expected.push_back(id);
        }
        // Ids compare byte by byte, and space (0x20), "-" (0x2D) and "." (0x2E) all sort below "/"
        // (0x2F). So "day1 b/IMG_0.JPG", "day1-x/IMG_0.JPG" and "day1.JPG" come before
        // "day1/card0/IMG_0.JPG", although the folder "day1" by itself sorts before "day1 b".
        std::ranges::sort(expected);
        auto again = walk::walk_while(root, always);
        // A failed assertion here leaves only the lambda; the test goes on with the next call. The
        // expected ids keep growing from call to call, as the files stay on disk.
        ASSERT_TRUE(again && *again);
        EXPECT_EQ(ids_of(**again), expected);
    };

    // Names with bytes below "/": a folder's files whose ids come before
    // those of a folder it follows by path, and a file between them.
    add_then_walk({"day1 b/IMG_0.JPG", "day1-x/IMG_0.JPG", "day1.JPG"});

    // Files beside the card folders whose ids fall on both sides of theirs.
    std::vector<std::string> beside;
    for (int day = 0; day < 12; ++day) {
        // In "day0", "A.JPG" sorts before "card0/" and "z.JPG" after "card2/", so the folder's own
        // files cannot simply be put before or after those of its sub-folders.
        for (const std::string name : {"A.JPG", "z.JPG"}) beside.push_back("day" + std::to_string(day) + "/" + name);
    }
    add_then_walk(beside);
}

TEST(FolderWalk, RootProblemsAndStops) {
    FixtureDir tmp;
    // A root that is missing or is a plain file is an error, not a walk that found nothing.
    EXPECT_FALSE(walk::walk_while(tmp / "missing", always));
    spit(tmp / "file", "x");
    EXPECT_FALSE(walk::walk_while(tmp / "file", always));

    // A root that is a link to a folder is listed through the link.
    spit(tmp / "real/a.jpg", "x");
    std::filesystem::create_symlink(tmp / "real", tmp / "alias");
    EXPECT_EQ(ids_of(**walk::walk_while(tmp / "alias", always)), std::vector<std::string>{"a.jpg"});

    // Asked before every directory and entry, and once at the end.
    int asked = 0;
    // The folder holds one file, so the calls are: 1 before the directory, 2 before "a.jpg", 3 at
    // the end. The third says stop, and the result is dropped even though everything was already
    // listed.
    auto walked = walk::walk_while(tmp / "real", [&] { return ++asked < 3; });
    ASSERT_TRUE(walked);
    EXPECT_FALSE(*walked);
    EXPECT_EQ(asked, 3);
}

TEST(FolderWalk, SubFolderThatCannotBeListedCountsOnce) {
    FixtureDir tmp;
    spit(tmp / "root/sub/a.jpg", "x");
    // The sub-folder disappears between being found and being listed.
    int asked = 0;
    auto walked = walk::walk_while(tmp / "root", [&] {
        // Call 1 comes before the root, call 2 before the entry "sub", and call 3 before listing
        // "sub", which is when it is removed. Unlike a missing root, this does not fail the walk.
        if (++asked == 3) std::filesystem::remove_all(tmp / "root/sub");
        return true;
    });
    ASSERT_TRUE(walked && *walked);
    EXPECT_EQ((*walked)->unreadable_dirs, 1u);
    EXPECT_TRUE((*walked)->candidates.empty());
}

TEST(FolderWalk, ContainerByName) {
    struct Case {
        std::string_view name;
        std::optional<photo::Container> container;
    };
    // Letter case is ignored and only the part after the last dot counts, so "d.tar.cr3" is a cr3.
    // A name that merely starts with a dot, or ends in one, has no extension. The raw formats cr2,
    // nef, arw and dng are read as TIFF.
    const Case cases[] = {
        {"a.JPG", photo::Container::jpeg},
        {"a.jpeg", photo::Container::jpeg},
        {"b.Tif", photo::Container::tiff},
        {"x.CR2", photo::Container::tiff},
        {"x.nef", photo::Container::tiff},
        {"x.arw", photo::Container::tiff},
        {"x.dng", photo::Container::tiff},
        {"d.tar.cr3", photo::Container::cr3},
        {"p.PNG", photo::Container::png},
        {"c.heic", std::nullopt},
        {"README", std::nullopt},
        {".jpg", std::nullopt},
        {"a.", std::nullopt},
        {"..", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk::container_of(c.name), c.container);
    }
}

TEST(FolderWalk, SniffedByFirstBytes) {
    FixtureDir tmp;
    // 8 signature bytes and 5 more make the 13 given as the length.
    spit(tmp / "png.jpg", std::string("\x89PNG\r\n\x1a\n-rest", 13));
    // The space after \xE0 matters: the "a" of "and" is a hexadecimal digit and would otherwise be
    // taken into the escape.
    spit(tmp / "jpeg.png", std::string("\xFF\xD8\xFF\xE0 and more", 13));
    spit(tmp / "short.jpg", "abcde");
    spit(tmp / "plain.png", "neither of them");
    EXPECT_EQ(walk::sniffed(tmp / "png.jpg", photo::Container::jpeg), photo::Container::png);
    EXPECT_EQ(walk::sniffed(tmp / "jpeg.png", photo::Container::png), photo::Container::jpeg);
    // Five bytes are too few for the PNG signature. As with unknown content and files that cannot
    // be opened, the container passed in is returned unchanged.
    EXPECT_EQ(walk::sniffed(tmp / "short.jpg", photo::Container::jpeg), photo::Container::jpeg);
    EXPECT_EQ(walk::sniffed(tmp / "plain.png", photo::Container::png), photo::Container::png);
    EXPECT_EQ(walk::sniffed(tmp / "missing.cr2", photo::Container::tiff), photo::Container::tiff);
    EXPECT_EQ(walk::sniffed(tmp / "missing.jpg", photo::Container::jpeg), photo::Container::jpeg);
}

TEST(FolderWalk, ModificationTimeInWholeMilliseconds) {
    EXPECT_EQ(walk::millis_of({1, 999'999'999}), 1999);
    // Seconds and nanoseconds are added before rounding: -2 s plus 0.5 s is -1500 ms.
    EXPECT_EQ(walk::millis_of({-2, 500'000'000}), -1500);
    // One nanosecond before the epoch becomes 0, not -1: the part below a millisecond is cut off
    // toward zero.
    EXPECT_EQ(walk::millis_of({-1, 999'999'999}), 0);
    // A full 1,000,000,000 nanoseconds is out of range for the field, and the whole time becomes
    // 0, not 6000.
    EXPECT_EQ(walk::millis_of({5, 1'000'000'000}), 0);
    // Seconds this large overflow when multiplied by 1000, so the result stops at the largest
    // value.
    EXPECT_EQ(walk::millis_of({std::numeric_limits<time_t>::max(), 0}), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace zev::scan
