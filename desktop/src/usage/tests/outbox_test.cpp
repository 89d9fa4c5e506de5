/*
 * Checks the outbox on a real file system: staging writes a report whole into `.unfiled`, filing
 * moves it into a person's folder, and reading sorts files into readable, newer and damaged. The
 * fixture gives each test its own folder under the system's temporary one, and files are also
 * written by hand there to set up states staging would not produce. The program's own fsync stands
 * in for the system's, so that one test can make folder syncs fail.
 */
#include "desktop/src/usage/outbox.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// While set, every fsync of a directory in this test program fails with
// EIO; other syncs go through to the system.
namespace zev::usage::outbox_faults {
// Shared by the whole program: a test that sets it must clear it again, or later tests' folder
// syncs fail too.
std::atomic<bool> failing_directory_syncs{false};
}  // namespace zev::usage::outbox_faults

// Defined with C linkage under the library's own name, so the outbox's calls land here without any
// change to its code.
extern "C" int fsync(int fd) {
    struct stat st{};
    // The descriptor's type is looked up only while the switch is on. A report file's own sync
    // still goes through, so just the folder's fails.
    if (zev::usage::outbox_faults::failing_directory_syncs.load() && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    // Enters the kernel directly, because calling ::fsync here would call this function again.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace zev::usage {
namespace ZEV_TEST_FILE {

namespace fs = std::filesystem;

// The real wall clock, in milliseconds since the Unix epoch: the files' own
// times are set against it.
std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class OutboxTest : public ::testing::Test {
protected:
    // Clears what an earlier run may have left behind. The folder is not created, since some tests
    // check that nothing exists until a report is written.
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("usage-outbox-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static UsageReport job(std::int64_t job_id, std::uint64_t photos = 1) {
        JobUsage u;
        u.photos = photos;
        return report(std::move(u), "gotphoto", 12, job_id, 1700, Finish::committed());
    }
    static void put(const fs::path& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        // The unnamed stream is closed at the end of this statement, so the text is in the file
        // before the caller goes on.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path root_;
};

TEST_F(OutboxTest, StageWritesTheUnfiledFileAndALaterCommitReplacesIt) {
    const Pending outbox = Pending::of(root_ / "Usage");
    EXPECT_EQ(outbox.count(), 0U);
    EXPECT_FALSE(outbox.waiting_for("ann"));

    ASSERT_TRUE(outbox.stage(job(345, 1)).has_value());
    // Same studio, job and instant, hence the same file name: the second report, with 7 photos,
    // takes the place of the first.
    ASSERT_TRUE(outbox.stage(job(345, 7)).has_value());
    const fs::path file = root_ / "Usage" / ".unfiled" / "gotphoto-12-345-1700.json";
    const std::string record = usage_record(job(345, 7)).value();
    EXPECT_EQ(slurp(file), unfiled_contents(record));
    EXPECT_EQ(slurp(file).substr(0, 22), R"({"version":1,"record":)");
    EXPECT_EQ(reports_in(root_ / "Usage" / ".unfiled").size(), 1U);
    EXPECT_EQ(outbox.count(), 1U);
    // An unfiled report belongs to nobody yet, so it waits for ann although she has no folder.
    EXPECT_TRUE(outbox.waiting_for("ann"));
}

TEST_F(OutboxTest, StageRefusesWithoutWriting) {
    const Pending outbox = Pending::of(root_ / "Usage");
    auto bad = job(1);
    // Two unassigned out of the one photo job() gives by default. The record is refused before any
    // folder is made.
    bad.counts.photos_unassigned = 2;
    const auto refused = outbox.stage(bad);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "a count in the record is larger than the count it is part of");
    EXPECT_FALSE(fs::exists(root_ / "Usage"));

    std::ostringstream err;
    EXPECT_FALSE(stage_report(outbox, bad, err));
    EXPECT_EQ(err.str(),
              "zev-desktop: usage report for job 1 not kept: a count in the record is larger than the "
              "count it is part of\n");

    // With a file in the folder's place the folder cannot be made, so the error is a system error
    // code and not a refusal of the record.
    put(root_ / "Usage", "a plain file where the folder belongs");
    const auto io = outbox.stage(job(1));
    ASSERT_FALSE(io.has_value());
    EXPECT_TRUE(std::holds_alternative<std::error_code>(io.error().why));
    EXPECT_FALSE(io.error().text().empty());
}

TEST_F(OutboxTest, ReadingSortsEveryFileIntoItsArm) {
    const fs::path dir = root_ / "r";
    struct Case {
        const char* text;
        FileKind kind;
        std::size_t arm;  // 0 Read, 1 Newer, 2 Damaged
    };
    // The version is judged first: version 2 is newer even with a numeric record and an extra key,
    // or with nothing else at all. Under version 1 the keys may come in either order but must be
    // exactly the expected ones, with person_id required in a filed report and refused in an
    // unfiled one. 1.0, 0 and -2 are damaged, not newer.
    const Case cases[] = {
        {R"({"version":1,"record":"{}"})", FileKind::unfiled, 0},
        {R"({"record":"{}","version":1})", FileKind::unfiled, 0},
        {R"({"version":1,"person_id":"ann","record":"{}"})", FileKind::filed, 0},
        {R"({"version":2,"record":7,"extra":true})", FileKind::unfiled, 1},
        {R"({"version":2})", FileKind::filed, 1},
        {R"({"version":1,"record":"{}","extra":1})", FileKind::unfiled, 2},
        {R"({"version":1,"record":"{}","record":"{}"})", FileKind::unfiled, 2},
        {R"({"version":1,"person_id":"ann","record":"{}"})", FileKind::unfiled, 2},
        {R"({"version":1,"record":"{}"})", FileKind::filed, 2},
        {R"({"version":1,"record":{}})", FileKind::unfiled, 2},
        {R"({"version":1.0,"record":"{}"})", FileKind::unfiled, 2},
        {R"({"version":0,"record":"{}"})", FileKind::unfiled, 2},
        {R"({"version":-2,"record":"{}"})", FileKind::unfiled, 2},
        {R"({"record":"{}"})", FileKind::unfiled, 2},
        {R"([1,"{}"])", FileKind::unfiled, 2},
        {"not json", FileKind::unfiled, 2},
    };
    int i = 0;
    for (const Case& c : cases) {
        const fs::path path = dir / (std::to_string(i++) + ".json");
        put(path, c.text);
        EXPECT_EQ(reading(path, c.kind).value.index(), c.arm) << c.text;
    }
    // A missing file has a fourth arm of its own, so it is not taken for a damaged one.
    EXPECT_EQ(reading(dir / "absent.json", FileKind::unfiled).value.index(), 3U);
}

TEST_F(OutboxTest, ListingKeepsOnlyLowerCaseJsonFilesInByteOrder) {
    const fs::path dir = root_ / "l";
    for (const char* name :
         {"b.json", "a.json", "B.json", "c.JSON", "d.json.tmp", ".json", ".writing-abc123", "e.txt"}) {
        put(dir / name, R"({"version":1,"record":"{}"})");
    }
    // Byte order puts `B` (0x42) before `a` (0x61). The bare `.json` is left out, as are the
    // temporaries, so a half-written report is never listed.
    const auto listed = reports_in(dir);
    ASSERT_EQ(listed.size(), 3U);
    EXPECT_EQ(listed[0].filename(), "B.json");
    EXPECT_EQ(listed[1].filename(), "a.json");
    EXPECT_EQ(listed[2].filename(), "b.json");
    EXPECT_TRUE(reports_in(root_ / "none").empty());
}

TEST_F(OutboxTest, FilingMovesReadableReportsRemovesDamagedAndLeavesNewer) {
    const Pending outbox = Pending::of(root_ / "Usage");
    ASSERT_TRUE(outbox.stage(job(1)).has_value());
    const fs::path unfiled = outbox.unfiled_dir();
    put(unfiled / "damaged.json", R"({"version":1,"record":"{}","extra":1})");
    put(unfiled / "newer.json", R"({"version":2,"whatever":[]})");
    put(outbox.dir() / "ann" / "gotphoto-12-1-1700.json", filed_contents("ann", "old"));
    // The staged report and ann's old one; the damaged and the newer file are not counted. Filing
    // then replaces the old one, which has the same name, and leaves one.
    EXPECT_EQ(outbox.count(), 2U);

    outbox.file_unfiled("ann", outbox.dir() / "ann", now_ms());
    EXPECT_FALSE(fs::exists(unfiled / "gotphoto-12-1-1700.json"));
    EXPECT_FALSE(fs::exists(unfiled / "damaged.json"));
    EXPECT_TRUE(fs::exists(unfiled / "newer.json"));
    EXPECT_EQ(slurp(outbox.dir() / "ann" / "gotphoto-12-1-1700.json"),
              filed_contents("ann", usage_record(job(1)).value()));
    EXPECT_EQ(outbox.count(), 1U);
    EXPECT_TRUE(outbox.waiting_for("ann"));
    EXPECT_FALSE(outbox.waiting_for("bob"));
}

TEST_F(OutboxTest, WaitingForNeedsAValidPersonAndTheirOwnReports) {
    const Pending outbox = Pending::of(root_ / "Usage");
    // Lies in ann's folder but names bob: counted, yet not ann's to send.
    put(outbox.dir() / "ann" / "x.json", filed_contents("bob", "{}"));
    EXPECT_EQ(outbox.count(), 1U);
    EXPECT_FALSE(outbox.waiting_for("ann"));
    put(outbox.dir() / "ann" / "y.json", filed_contents("ann", "{}"));
    EXPECT_TRUE(outbox.waiting_for("ann"));

    // The limit is 128 characters. The id names the person's folder, so a slash or a dot in it is
    // refused, as is an empty id.
    for (const std::string& bad : {std::string(129, 'a'), std::string("a/b"), std::string("a.b"), std::string()}) {
        EXPECT_FALSE(valid_person_id(bad)) << bad;
        EXPECT_FALSE(outbox.waiting_for(bad));
    }
    EXPECT_TRUE(valid_person_id(std::string(128, 'a')));
    EXPECT_TRUE(valid_person_id("Ann-1_x"));
    ASSERT_TRUE(outbox.stage(job(2)).has_value());
    // With an unfiled report present the answer is yes even for an id that is not valid.
    EXPECT_TRUE(outbox.waiting_for("a.b"));
}

TEST_F(OutboxTest, StaleTemporariesGoAfterAnHour) {
    const fs::path dir = root_ / "t";
    const auto now = fs::file_time_type::clock::now();
    put(dir / ".writing-young1", "x");
    put(dir / ".writing-old001", "x");
    put(dir / "other.json", "x");
    // One minute either side of the hour leaves room for the test's own running time. other.json
    // is as old as the removed file but lacks the `.writing-` prefix.
    fs::last_write_time(dir / ".writing-young1", now - std::chrono::minutes(59));
    fs::last_write_time(dir / ".writing-old001", now - std::chrono::minutes(61));
    fs::last_write_time(dir / "other.json", now - std::chrono::minutes(61));
    clear_stale_temporaries(dir, now_ms());
    EXPECT_TRUE(fs::exists(dir / ".writing-young1"));
    EXPECT_FALSE(fs::exists(dir / ".writing-old001"));
    EXPECT_TRUE(fs::exists(dir / "other.json"));
}

TEST_F(OutboxTest, StaleTemporariesAreJudgedAndRemovedAsLinksNotTargets) {
    const fs::path dir = root_ / "t";
    const auto now = fs::file_time_type::clock::now();
    put(dir / "young-target", "x");
    put(dir / "old-target", "x");
    fs::last_write_time(dir / "old-target", now - std::chrono::minutes(61));
    // A link's own time, set without following it.
    auto link_aged = [&](const fs::path& link, const fs::path& target, std::chrono::minutes age) {
        fs::create_symlink(target, link);
        const auto at = std::chrono::system_clock::now() - age;
        const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
        const timespec times[2] = {{since_epoch / 1'000'000'000, since_epoch % 1'000'000'000},
                                   {since_epoch / 1'000'000'000, since_epoch % 1'000'000'000}};
        // fs::last_write_time would follow the link and age its target instead.
        ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    // Each link's age is the opposite of its target's, so judging by the target would keep the
    // first and remove the second. The third has no target to judge by.
    link_aged(dir / ".writing-oldlnk", dir / "young-target", std::chrono::minutes(61));
    link_aged(dir / ".writing-newlnk", dir / "old-target", std::chrono::minutes(1));
    link_aged(dir / ".writing-dangle", dir / "nowhere", std::chrono::minutes(61));
    clear_stale_temporaries(dir, now_ms());
    // symlink_status looks at the link itself; fs::exists follows it and would be false for the
    // dangling link even if it were still there.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir / ".writing-oldlnk")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / ".writing-newlnk")));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir / ".writing-dangle")));
    // What the links point at is never touched.
    EXPECT_TRUE(fs::exists(dir / "young-target"));
    EXPECT_TRUE(fs::exists(dir / "old-target"));
}

TEST_F(OutboxTest, AReportInPlaceIsKeptWhenTheFolderSyncAfterItFails) {
    const Pending outbox = Pending::of(root_ / "Usage");
    // The folders exist first, so only the sync after the rename can fail.
    fs::create_directories(root_ / "Usage" / ".unfiled");
    // Set only around the one call. By the time the folder sync fails the rename has put the whole
    // report in place, so staging still answers success.
    outbox_faults::failing_directory_syncs = true;
    const auto staged = outbox.stage(job(345, 2));
    outbox_faults::failing_directory_syncs = false;
    EXPECT_TRUE(staged.has_value()) << (staged ? "" : staged.error().text());
    const fs::path file = root_ / "Usage" / ".unfiled" / "gotphoto-12-345-1700.json";
    EXPECT_EQ(slurp(file), unfiled_contents(usage_record(job(345, 2)).value()));
    EXPECT_EQ(outbox.count(), 1U);
}

TEST_F(OutboxTest, WritesLeaveNoTemporaryWhetherTheyLandOrFail) {
    const fs::path dir = root_ / "out";
    // A non-empty folder where the report would go: the rename over it fails.
    fs::create_directories(dir / "r.json");
    put(dir / "r.json" / "inside", "x");
    EXPECT_FALSE(write_whole(dir, "r.json", "{}").has_value());
    ASSERT_TRUE(write_whole(dir, "s.json", "{\"a\":1}").has_value());
    EXPECT_EQ(slurp(dir / "s.json"), "{\"a\":1}");
    std::vector<std::string> names;
    // Listing the whole folder shows a leftover temporary whatever its name. The order of a
    // directory listing is unspecified, hence the sort.
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"r.json", "s.json"}));
}

TEST_F(OutboxTest, FileNamesCarryNegativeNumbers) {
    auto r = job(-3);
    r.studio_id = -1;
    r.committed_at_ms = -5;
    // Each double hyphen is the separator followed by the number's own minus sign.
    EXPECT_EQ(report_file_name(r), "gotphoto--1--3--5.json");
    EXPECT_EQ(report_file_name(job(345)), "gotphoto-12-345-1700.json");
}

}  // namespace
}  // namespace zev::usage
