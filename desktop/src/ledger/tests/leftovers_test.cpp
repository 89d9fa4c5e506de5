/*
 * Pins crash cleanup in layers: tables fix which names parse as staged files or scan temporaries,
 * a forked child shows when a process counts as living, and the last test sweeps a real directory
 * tree. That sweep takes its liveness rule as a callback, so the test chooses which process ids
 * live. Only the fork test depends on real process state.
 */
#include "desktop/src/ledger/leftovers.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "desktop/src/ledger/ledger.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"

// What a crashed write leaves: which names are a write's temporaries, whose
// process still lives, and what the sweep removes and keeps.

namespace zev::ledger {
namespace ZEV_TEST_FILE {

namespace fsys = std::filesystem;

// Parents come first because an output stream creates no directories and its failure to open would
// pass unnoticed here.
void touch(const fsys::path& path) {
    fsys::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(Leftovers, StagedNamesCarryTheirProcess) {
    struct Case {
        std::string name;
        std::optional<pid_t> pid;
    };
    // Accepted names are built by staged_name, so building and parsing are held together, up to
    // the largest 64-bit counter. Each rejected name breaks one part: the ending, the counter, a
    // process id that is absent, zero, non-numeric or too big for pid_t, or an original name that
    // is empty or absent.
    const Case cases[] = {
        {staged_name("A.JPG", 812, 5), 812},
        {staged_name("a.b.c.jpg", 7, 0), 7},
        {staged_name(".hidden.jpg", 99, 18446744073709551615u), 99},
        {"A.JPG", std::nullopt},
        {".A.JPG.812-5.writing", std::nullopt},
        {".A.JPG.812.zev-writing", std::nullopt},
        {".A.JPG.-5.zev-writing", std::nullopt},
        {".A.JPG.0-5.zev-writing", std::nullopt},
        {".A.JPG.x12-5.zev-writing", std::nullopt},
        {".A.JPG.99999999999999-5.zev-writing", std::nullopt},
        {"..812-5.zev-writing", std::nullopt},
        {".812-5.zev-writing", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(staging_pid(c.name), c.pid);
    }
}

TEST(Leftovers, ScanTemporaries) {
    struct Case {
        std::string_view relative;
        bool temporary;
    };
    // The folder matters as much as the ending: scan.json.writing counts at the top and in
    // last-scan but not in other, and headers is matched one level deep only. Ending in .writing
    // is not enough, as upload.digests.json.writing shows.
    constexpr Case cases[] = {
        {"scan.json.writing", true},
        {"sources.json.writing", true},
        {"photos.jsonl.writing", true},
        {"provenance.jsonl.writing", true},
        {".tmpab12cd", true},
        {"headers/k1.bin.writing", true},
        {"last-scan/scan.json.writing", true},
        {"scan.json", false},
        {"commit.jsonl", false},
        {"headers/k1.bin", false},
        {"upload.digests.json.writing", false},
        {"thumbs/.writing-abcdef", false},
        {"other/scan.json.writing", false},
        {"headers/deeper/k.bin.writing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(scan_temporary(c.relative), c.temporary);
    }
}

TEST(Leftovers, OnlyThisProgramsLiveProcessesOwnTheirFiles) {
    EXPECT_TRUE(owner_lives(::getpid()));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child inherits both ends of the pipe. If it kept its copy of the write end, its read
    // would never reach end of file and waitpid would hang.
    if (child == 0) {
        // Lives until the test closes its end of the pipe.
        ::close(ends[1]);
        char byte;
        (void)::read(ends[0], &byte, 1);
        ::_exit(0);
    }
    ::close(ends[0]);
    EXPECT_TRUE(owner_lives(child));  // a live process of this program
    ::close(ends[1]);
    // Reaping must come before the last check, since an exited child keeps its process id until it
    // is waited for.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(owner_lives(child));  // gone
}

TEST(Leftovers, TheSweepRemovesWhatDeadWritesLeftAndKeepsTheRest) {
    testing::FixtureDir tmp;
    const fsys::path photos = tmp / "photos";
    const fsys::path scan = tmp / "scan";
    // Id 41 is the one the callback below reports as living. The plain dotfile shows that a
    // leading dot alone does not mark a leftover.
    const std::vector<fsys::path> kept = {
        photos / "a.jpg",
        photos / ".a.jpg",
        photos / staged_name("a.jpg", 41, 0),  // its process lives
        scan / "scan.json",
        scan / "upload.digests.json.writing",
        scan / "headers" / "k.bin",
    };
    const std::vector<fsys::path> removed = {
        photos / staged_name("a.jpg", 40, 0),
        photos / "sub" / "deeper" / staged_name("b.png", 40, 3),
        scan / "sources.json.writing",
        scan / ".tmpqwerty",
        scan / "headers" / "k.bin.writing",
        // Left by an earlier run that had this process's id.
        photos / staged_name("a.jpg", ::getpid(), 7),
    };
    for (const auto& path : kept) touch(path);
    for (const auto& path : removed) touch(path);
    // This process's own staging under way, whatever the sweep's callback says.
    auto ours = Staged::write(photos / "a.jpg", testing::bytes_of("coded"));
    ASSERT_TRUE(ours);
    // A link to a folder elsewhere is not followed.
    const fsys::path elsewhere = tmp / "elsewhere";
    // Id 40 counts as dead, so following the link would delete this file and raise the staged
    // count to 4.
    touch(elsewhere / staged_name("c.jpg", 40, 1));
    fsys::create_directory_symlink(elsewhere, photos / "link");

    // The absent folder must not stop the sweep or change its counts.
    const std::vector<fsys::path> folders = {photos, tmp / "missing"};
    const Swept swept = remove_leftovers(scan, folders, [](pid_t pid) { return pid == 41; });
    // The six removed paths split evenly: three staged names under photos, one of them two folders
    // down, and three temporaries under scan.
    EXPECT_EQ(swept.staged, 3u);
    EXPECT_EQ(swept.temporaries, 3u);
    // The callback calls this process dead too, yet its current write survives while the older
    // file with the same id goes, so the id alone cannot decide.
    EXPECT_TRUE(fsys::exists(ours->temp()));
    for (const auto& path : kept) EXPECT_TRUE(fsys::exists(path)) << path;
    for (const auto& path : removed) EXPECT_FALSE(fsys::exists(path)) << path;
    EXPECT_TRUE(fsys::exists(elsewhere / staged_name("c.jpg", 40, 1)));
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::ledger
