/*
 * Keeps the list of jobs as plain JSON and gives each successful write a revision number. A write
 * reads the stored file first, to count on from its revision and to work out which jobs were
 * added, removed or changed. The tests therefore follow what survives of that old file: a list to
 * compare with, a bare revision, or nothing. The last ones make a rewrite fail or die part way and
 * look at what is left on disk.
 */
#include "store/cache/jobs_cache.hpp"

#include <gtest/gtest.h>

#include "store/fs/tests/support/killed_at.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "store/cache/verified_write.hpp"
#include "store/fs/files.hpp"

namespace zev::store::cache::jobs_cache {
namespace ZEV_TEST_FILE {

using fs::testing::names_in;
using fs::testing::put;
using fs::testing::TempDir;

// Sets only the required fields; the optional ones stay empty and are written as null.
Job job(std::int64_t id, std::string name = "Spring") {
    Job j;
    j.id = JobId{id};
    j.name = std::move(name);
    j.internal_name = "int";
    return j;
}

std::string file_text(const std::filesystem::path& path) { return *fs::read_whole(path, 1 << 20); }

TEST(JobsStore, FirstWriteThenRewritesMoveTheRevisionOn) {
    TempDir dir;
    const auto path = dir.path() / "Jobs" / "anna" / "jobs.json";
    // An absent file is no fault. It simply has no revision, so the first write starts at 1.
    EXPECT_FALSE(read(path).fault.has_value());
    EXPECT_FALSE(read(path).revision.has_value());

    // The ids are out of order on purpose: the file keeps the given order, 3 then 1, while the
    // diff lists them as 1, 3.
    std::vector<Job> jobs{job(3), job(1)};
    jobs[0].status = JobStatus::live;
    jobs[0].shoot_date = CalendarDate::make(2024, 5, 1);
    jobs[0].estimated_subjects = 40;
    auto first = write(path, jobs, 1000, false);
    ASSERT_TRUE(first.has_value()) << first.error().text;
    EXPECT_EQ(first->revision, 1u);
    EXPECT_EQ(first->diff, (JobsDiff{{JobId{1}, JobId{3}}, {}, {}}));
    EXPECT_EQ(file_text(path), R"({
  "format": "zev.jobs-cache",
  "version": 1,
  "revision": 1,
  "pulled_at_ms": 1000,
  "jobs": [
    {
      "id": 3,
      "name": "Spring",
      "internal_name": "int",
      "status": "live",
      "shoot_date": "2024-05-01",
      "client": null,
      "client_name": null,
      "estimated_subjects": 40
    },
    {
      "id": 1,
      "name": "Spring",
      "internal_name": "int",
      "status": null,
      "shoot_date": null,
      "client": null,
      "client_name": null,
      "estimated_subjects": null
    }
  ]
}
)");
    EXPECT_EQ(read(path).held->jobs, jobs);

    // An unchanged list still moves the revision from 1 to 2 and stores the new pull time; only
    // the diff is empty.
    auto same = write(path, jobs, 2000, false);
    EXPECT_EQ(same->revision, 2u);
    EXPECT_EQ(same->diff, JobsDiff{});
    EXPECT_EQ(read(path).held->pulled_at_ms, 2000);

    // Job 7 appears twice but is reported as added once. Job 1 is absent and so removed, and job 3
    // differs only in its estimate, 41 against 40.
    std::vector<Job> next{job(3), job(7, "old"), job(7, "new")};
    next[0] = jobs[0];
    next[0].estimated_subjects = 41;
    auto changed = write(path, next, 3000, false);
    EXPECT_EQ(changed->diff, (JobsDiff{{JobId{7}}, {JobId{1}}, {JobId{3}}}));
    EXPECT_EQ(names_in(path.parent_path()), (std::vector<std::string>{"jobs.json", "jobs.json.lock"}));
}

TEST(JobsStore, UnreadableFilesKeepOrRestartTheCount) {
    TempDir dir;
    const auto path = dir.path() / "jobs.json";
    // The jobs field has the wrong type, but the version is refused before the list matters, and
    // the revision can still be taken from the file.
    put(path, R"({"format":"zev.jobs-cache","version":2,"revision":9,"jobs":"later"})");
    JobsCacheRead stored = read(path);
    EXPECT_EQ(stored.fault->kind, JobsCacheFault::Kind::version);
    EXPECT_EQ(stored.revision, 9u);
    EXPECT_FALSE(stored.held.has_value());
    auto written = write(path, std::vector<Job>{job(1)}, 5, false);
    // The count goes on from 9, so a reader that compares revisions does not see it fall back.
    // With no old list to compare, there is no diff rather than an empty one.
    EXPECT_EQ(written->revision, 10u);
    EXPECT_FALSE(written->diff.has_value());
    EXPECT_EQ(read(path).held->revision, 10u);
    EXPECT_NE(file_text(path).find("\"version\": 1,"), std::string::npos);

    put(path, "not json");
    EXPECT_EQ(read(path).fault->kind, JobsCacheFault::Kind::unreadable);
    // Nothing can be recovered from this text, so the count starts again at 1.
    EXPECT_EQ(write(path, std::vector<Job>{}, 5, false)->revision, 1u);

    // This is the largest 64-bit unsigned value. The count stays there instead of wrapping round
    // to 0.
    put(path, R"({"format":"zev.jobs-cache","version":1,"revision":18446744073709551615,"pulled_at_ms":0,"jobs":[]})");
    EXPECT_EQ(write(path, std::vector<Job>{}, 5, false)->revision, 18446744073709551615u);

    // A required field missing from one job makes the whole list unreadable, but the revision, 4,
    // is kept.
    put(path, R"({"format":"zev.jobs-cache","version":1,"revision":4,"pulled_at_ms":0,"jobs":[{"id":1,"name":"n"}]})");
    EXPECT_EQ(read(path).fault->text, "missing field `internal_name`");
    EXPECT_EQ(read(path).revision, 4u);

    // An unknown status, a date that does not exist (30 February) and an absent client each read
    // as empty without failing the job or the file.
    put(path,
        R"({"format":"zev.jobs-cache","version":1,"revision":4,"pulled_at_ms":0,"jobs":[{"id":1,"name":"n","internal_name":"i","status":"archived","shoot_date":"2024-02-30"}]})");
    const Job odd = read(path).held->jobs.at(0);
    EXPECT_EQ(odd.status, std::nullopt);
    EXPECT_EQ(odd.shoot_date, std::nullopt);
    EXPECT_EQ(odd.client, std::nullopt);

    // A file of exactly the cap gets past the size check and fails in the parser, which finds only
    // blanks; with one byte more the parser is not reached.
    put(path, std::string(cap_bytes, ' '));
    EXPECT_EQ(read(path).fault->text.rfind("EOF while parsing a value", 0), 0u);
    put(path, std::string(cap_bytes + 1, ' '));
    EXPECT_EQ(read(path).fault->text, "the file is larger than 8388608 bytes");
    EXPECT_FALSE(read(path).revision.has_value());
}

TEST(JobsStore, AFileThatCannotBeReadBlocksTheWrite) {
    TempDir dir;
    const auto path = dir.path() / "jobs.json";
    std::filesystem::create_directory(path);
    EXPECT_EQ(read(path).fault->kind, JobsCacheFault::Kind::could_not_be_read);
    // Unlike bad JSON, a file that cannot be read stops the write: its revision is unknown, so
    // restarting the count could run it backwards.
    auto written = write(path, std::vector<Job>{job(1)}, 5, false);
    EXPECT_EQ(written.error().kind, JobsCacheError::Kind::io);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"jobs.json", "jobs.json.lock"}));
}

TEST(JobsStore, AFailedDirectorySyncIsReported) {
    TempDir dir;
    const auto path = dir.path() / "jobs.json";
    struct FailingSync final : cache::DirectorySync {
        fs::IoResult<fs::DirectoryFlush> sync(const std::filesystem::path&) const override {
            return std::unexpected(fs::IoError::from_errno(EIO));
        }
    } failing;
    // Here a failed directory flush fails the write as a whole, whereas the roster's write
    // succeeds and says it is not durable.
    auto written = write(path, std::vector<Job>{job(1)}, 5, false, failing);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, JobsCacheError::Kind::io);
    EXPECT_EQ(written.error().text, fs::IoError::from_errno(EIO).message());
}

// Killed at each file operation in turn, a rewrite leaves the old list or the
// new one, never a torn file, and the next write goes through.
TEST(JobsStore, ARewriteKilledAtAnyFileOperationLeavesTheOldListOrTheNew) {
    const std::vector<Job> old_jobs{job(1, "Spring")};
    // The second name is 71,680 bytes long, so the new file is far larger than the old one.
    const std::vector<Job> new_jobs{job(1, "Spring"), job(2, std::string(std::size_t{70} * 1024, 'n'))};
    bool finished = false;
    // The run is killed at operation k, and k grows until a run gets through without reaching it.
    // That last run must show the new list.
    for (std::uint32_t k = 1; !finished && k < 80; ++k) {
        SCOPED_TRACE(k);
        TempDir dir;
        const auto path = dir.path() / "jobs.json";
        // A fresh directory and a complete old list for each k, so one kill's leftovers cannot
        // affect the next.
        ASSERT_TRUE(write(path, old_jobs, 5, false).has_value());
        const auto run = fs::testing::run_killed_at(k, [&] { (void)write(path, new_jobs, 6, false); });
        if (run == fs::testing::KilledRun::untraceable) GTEST_SKIP() << "system calls cannot be traced here";
        finished = run == fs::testing::KilledRun::finished;
        const JobsCacheRead now = read(path);
        ASSERT_FALSE(now.fault.has_value()) << now.fault->text;
        ASSERT_TRUE(now.held.has_value());
        if (finished)
            EXPECT_EQ(now.held->jobs, new_jobs);
        else
            EXPECT_TRUE(now.held->jobs == old_jobs || now.held->jobs == new_jobs);
        ASSERT_TRUE(write(path, old_jobs, 7, false).has_value());
        // The write after the kill has also cleared any temporary the killed one left.
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"jobs.json", "jobs.json.lock"}));
    }
    // Fails if 79 operations were not enough to reach the end, since the later ones would then
    // have gone untested.
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace zev::store::cache::jobs_cache
