/*
 * Publishes sealed rosters and checks that a reader finds either the old one or the new one,
 * whole. A write seals in memory, takes the job's lock, looks for the closing marker, clears old
 * temporaries, fills one, opens it again and only then puts it in place; the tests break into that
 * sequence at one point after another. Subject counts serve as fingerprints: the number read back
 * tells which write is on disk. Two tests fork a child process, because the lock is meant to hold
 * between processes.
 */
#include "store/cache/roster_cache.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/sealed/tests/support/test_sealer.hpp"
#include "store/cache/closing_marker.hpp"
#include "store/fs/tests/support/killed_at.hpp"
#include "store/fs/tests/support/lock_waiters.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "store/cache/verified_write.hpp"
#include "store/fs/files.hpp"

namespace zev::store::cache::roster_cache {
namespace ZEV_TEST_FILE {

using sealed::testing::key_filled;
using sealed::testing::nonce_filled;

using fs::testing::names_in;
using fs::testing::TempDir;

// Replaces the file's content when text is given and otherwise leaves an empty file.
void touch(const std::filesystem::path& path, std::string_view text = "") { fs::testing::put(path, text); }

// Builds the same roster for the same arguments, so a second call can stand in for the expected
// value or its digest. The name length is there to make a roster large without needing more
// subjects.
CachedRoster roster_of(std::size_t subjects, std::size_t name_bytes = 8) {
    CachedRoster c;
    c.account = "anna";
    c.job = JobId{42};
    c.pulled_at_ms = 1000;
    for (std::size_t i = 0; i < subjects; ++i)
        c.roster.subjects.push_back(
            roster::Subject{SubjectId{static_cast<std::int64_t>(i)}, std::string(name_bytes, 'g'), "F", {}});
    return c;
}

const SealingKey key = key_filled(4);

TEST(RosterStore, WritesIntoANewAccountFolderAndReadsBack) {
    TempDir dir;
    const auto path = roster_path(dir.path() / "Rosters" / "anna", JobId{42});
    EXPECT_EQ(path.filename(), "42.roster");
    EXPECT_EQ(roster_path(dir.path(), JobId{-3}).filename(), "-3.roster");
    EXPECT_EQ(read(path, key, "anna", JobId{42}).error().message(),
              "no roster has been pulled for this job on this device");

    auto written = write(path, roster_of(3), key, nonce_filled(1), false);
    ASSERT_TRUE(written.has_value()) << written.error().message();
    EXPECT_TRUE(written->durable);
    // The digest is that of the roster itself, not of the sealed bytes, so it does not depend on
    // the key or nonce.
    EXPECT_EQ(written->digest, roster_of(3).roster.digest());
    EXPECT_EQ(*read(path, key, "anna", JobId{42}), roster_of(3));
    EXPECT_EQ(names_in(path.parent_path()), (std::vector<std::string>{"42.roster", "42.roster.lock"}));

    // With syncing skipped the roster is published all the same, but the result does not claim
    // that it would survive a power loss.
    EXPECT_FALSE(write(path, roster_of(1), key, nonce_filled(2), true)->durable);

    EXPECT_EQ(read(path, key_filled(5), "anna", JobId{42}).error().kind(),
              RosterCacheFault::Kind::not_sealed_under_key);
    // The path names job 42 and the file opens under the key; the job asked for is compared with
    // the one stored inside.
    auto other = read(path, key, "anna", JobId{43});
    EXPECT_EQ(other.error().message(), "the roster cache holds account anna's job 42, which was not the one asked for");
    std::array<std::uint8_t, 32> zero{};
    EXPECT_EQ(read(path, SealingKey(zero), "anna", JobId{42}).error().message(), "the roster cache key is all zero");
    // The version in the first line decides before the rest is opened, so the meaningless second
    // line is never complained about.
    touch(path, "{\"format\":\"zev.roster-cache\",\"version\":2}\nxx\n");
    EXPECT_EQ(read(path, key, "anna", JobId{42}).error().message(),
              "the roster cache is version 2; this build reads 3");
    // Without a line end there is no first line to read, and this is reported as its own fault.
    touch(path, "garbage");
    EXPECT_EQ(read(path, key, "anna", JobId{42}).error().message(), "the roster cache has no preamble line");
}

TEST(RosterStore, ReadsUpToTheCapExactly) {
    TempDir dir;
    const auto path = dir.path() / "1.roster";
    // The bounded read takes any content and judges size only, so 4194304 bytes pass and 4194305
    // do not.
    touch(path, std::string(cap_bytes, 'x'));
    EXPECT_EQ(read_bounded(path)->size(), cap_bytes);
    touch(path, std::string(cap_bytes + 1, 'x'));
    EXPECT_EQ(read_bounded(path).error().message(), "the roster cache is larger than 4194304 bytes");
    // A directory exists but cannot be read, which is kept apart from a roster that was never
    // pulled.
    std::filesystem::create_directory(dir.path() / "2.roster");
    EXPECT_EQ(read_bounded(dir.path() / "2.roster").error().kind(), RosterCacheFault::Kind::could_not_be_read);
}

TEST(RosterStore, RefusesWhileTheClosingMarkerStands) {
    TempDir dir;
    const auto path = roster_path(dir.path(), JobId{42});
    ASSERT_TRUE(write_closing_marker(path, 1000, CloseControl::done).has_value());
    EXPECT_TRUE(marker_stands(path));
    auto written = write(path, roster_of(1), key, nonce_filled(1), false);
    EXPECT_EQ(written.error().message(), "this job was closed on this device, so its roster was not published");
    // The lock file is there because the marker is examined under the lock; no temporary was
    // begun.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"42.roster.closing", "42.roster.lock"}));
}

TEST(RosterStore, TemporariesLeftByCrashesAreRemovedUnderTheLock) {
    TempDir dir;
    const auto path = roster_path(dir.path(), JobId{42});
    // 64 interrupted writes used to leave every name taken.
    for (std::uint32_t i = 0; i < 64; ++i) touch(fs::temporary_beside(path, i), "left by a crash");
    // The write removes all 64 names before it picks one, so it starts again from the first.
    ASSERT_TRUE(write(path, roster_of(1), key, nonce_filled(1), false).has_value());
    for (std::uint32_t i = 0; i < 64; ++i) EXPECT_FALSE(std::filesystem::exists(fs::temporary_beside(path, i)));

    // Names that cannot be removed are passed over; when all 64 are such, the write is refused.
    for (std::uint32_t i = 0; i < 64; ++i) std::filesystem::create_directories(fs::temporary_beside(path, i) / "x");
    // Each name is now a directory with something in it, which can be neither removed as a file
    // nor created over.
    EXPECT_EQ(fs::temporary_beside(path, 63).filename(), "42.roster.writing.63");
    auto written = write(path, roster_of(2), key, nonce_filled(2), false);
    EXPECT_EQ(written.error().message(),
              "the roster cache could not be written: all 64 temporary names beside the roster cache are taken");
    // The refused write leaves the roster of one subject published before it untouched.
    EXPECT_EQ(read(path, key, "anna", JobId{42})->roster.subjects.size(), 1u);
}

TEST(RosterStore, AnOversizeRosterFailsItsReadBackAndIsNotPublished) {
    TempDir dir;
    const auto path = roster_path(dir.path(), JobId{42});
    ASSERT_TRUE(write(path, roster_of(1), key, nonce_filled(1), false).has_value());
    // The names alone come to 4,000,000 bytes, just below the cap of 4194304. That leaves under 49
    // bytes a subject for everything else, so the stored file goes over.
    auto written = write(path, roster_of(4000, 1000), key, nonce_filled(2), false);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(),
              "the roster cache was written and would not open again (the roster cache is larger than 4194304 bytes), "
              "so it was not published");
    // The temporary that failed its read-back is gone, and the first roster is still the one that
    // opens.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"42.roster", "42.roster.lock"}));
    EXPECT_EQ(read(path, key, "anna", JobId{42})->roster.subjects.size(), 1u);
}

// Killed at each file operation in turn, a publish leaves the old roster or
// the new one, each opening under the key, and the next write goes through.
TEST(RosterStore, APublishKilledAtAnyFileOperationLeavesTheOldRosterOrTheNew) {
    bool finished = false;
    // Each round kills the publish one file operation later, until a run finishes before operation
    // k comes. The limit of 80 keeps the loop from running on for ever.
    for (std::uint32_t k = 1; !finished && k < 80; ++k) {
        SCOPED_TRACE(k);
        TempDir dir;
        const auto path = roster_path(dir.path(), JobId{42});
        ASSERT_TRUE(write(path, roster_of(1), key, nonce_filled(1), false).has_value());
        // The counts 1, 300 and 2 belong to the old roster, the killed publish and the write after
        // it, so a count says which one is on disk.
        const auto run =
            fs::testing::run_killed_at(k, [&] { (void)write(path, roster_of(300), key, nonce_filled(2), false); });
        if (run == fs::testing::KilledRun::untraceable) GTEST_SKIP() << "system calls cannot be traced here";
        finished = run == fs::testing::KilledRun::finished;
        auto now = read(path, key, "anna", JobId{42});
        // A torn file would fail here, since it would not open under the key.
        ASSERT_TRUE(now.has_value()) << now.error().message();
        const std::size_t subjects = now->roster.subjects.size();
        if (finished)
            EXPECT_EQ(subjects, 300u);
        else
            EXPECT_TRUE(subjects == 1 || subjects == 300) << subjects;
        // The lock of a killed process must not block this write, and whatever temporary it left
        // must be cleared by it.
        ASSERT_TRUE(write(path, roster_of(2), key, nonce_filled(3), false).has_value());
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"42.roster", "42.roster.lock"}));
    }
    // Reaching the limit without a finished run would mean the last operations were never tried.
    EXPECT_TRUE(finished);
}

// A directory flush that answers as told and counts its calls.
struct ScriptedSync final : cache::DirectorySync {
    fs::IoResult<fs::DirectoryFlush> answer;
    // Mutable because the interface's sync is const, yet the calls have to be counted.
    mutable int calls = 0;
    explicit ScriptedSync(fs::IoResult<fs::DirectoryFlush> a) : answer(std::move(a)) {}
    fs::IoResult<fs::DirectoryFlush> sync(const std::filesystem::path&) const override {
        ++calls;
        return answer;
    }
};

TEST(RosterStore, AFailedOrRetriedDirectorySyncStillPublishesButIsNotDurable) {
    TempDir dir;
    const auto path = roster_path(dir.path(), JobId{42});
    // Stands for a refresh held back earlier; publishing a roster has to clear it even when the
    // flush goes wrong.
    touch(refresh_held_beside(path));
    // A failed flush and a retried one are treated alike: only a plain synced answer makes the
    // result durable. By the time of the flush the roster is already in place, so neither undoes
    // the publish.
    for (const auto& answer : {fs::IoResult<fs::DirectoryFlush>(std::unexpected(fs::IoError::from_errno(EIO))),
                               fs::IoResult<fs::DirectoryFlush>(fs::DirectoryFlush::retried)}) {
        ScriptedSync sync(answer);
        auto written = write(path, roster_of(2), key, nonce_filled(1), false, sync);
        ASSERT_TRUE(written.has_value());
        EXPECT_FALSE(written->durable);
        // The write asks for one flush and does not try again by itself.
        EXPECT_EQ(sync.calls, 1);
    }
    EXPECT_TRUE(read(path, key, "anna", JobId{42}).has_value());
    EXPECT_FALSE(std::filesystem::exists(refresh_held_beside(path)));
}

TEST(RosterStore, SealRefusalTouchesNoDisk) {
    TempDir dir;
    const auto path = roster_path(dir.path() / "anna", JobId{42});
    // Sealing is refused before the parent folder is created, which the absence of the folder
    // proves.
    EXPECT_EQ(write(path, roster_of(1), key, Nonce{}, false).error().message(), "the roster cache nonce is all zero");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "anna"));
}

TEST(RosterStore, TheSweepRemovesLeftRosterAndCodesTemporariesUnderTheLock) {
    TempDir dir;
    const auto path = roster_path(dir.path(), JobId{42});
    // Nothing left: nothing touched, not even the lock file.
    EXPECT_EQ(sweep_temporaries(path), 0u);
    // The lock file would be created by taking the lock, so its absence shows that the sweep
    // looked for leftovers first.
    EXPECT_FALSE(std::filesystem::exists(fs::lock_path(path)));

    ASSERT_TRUE(write(path, roster_of(1), key, nonce_filled(1), false).has_value());
    std::filesystem::path codes = path;
    // Appended to the whole name, giving 42.roster.codes; replacing the extension would lose the
    // roster part.
    codes += ".codes";
    std::filesystem::path annex = path;
    annex += ".annex";
    // Three of these belong to the sweep: roster 0, roster 5 and codes 63. The annex's temporary
    // is not counted and must stay.
    touch(fs::temporary_beside(path, 0), "left by a crash");
    touch(fs::temporary_beside(path, 5), "left by a crash");
    touch(fs::temporary_beside(codes, 63), "left by a crash");
    touch(fs::temporary_beside(annex, 0), "the walk-up edition's");
    // A writer of the job holds the lock: the sweep waits for it.
    auto held = fs::hold_write_lock(path);
    ASSERT_TRUE(held.has_value());
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child first drops its inherited copy of the lock descriptor, or it would share the
    // parent's lock and never wait.
    if (child == 0) {
        *held = fs::Fd();
        // The child reports through its exit status, as a failed expectation in it would not reach
        // the parent. Leaving by _exit skips the destructors, so the child does not delete the
        // directory the parent still uses.
        auto swept = sweep_temporaries(path);
        ::_exit(swept && *swept == 3 ? 0 : 1);
    }
    // Waiting until the child is really blocked gives the next check its meaning: otherwise the
    // file might be there only because the child had not started.
    EXPECT_TRUE(fs::testing::wait_until_waiting_on_lock(child, fs::lock_path(path)));
    EXPECT_TRUE(std::filesystem::exists(fs::temporary_beside(path, 0)));
    *held = fs::Fd();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The published roster, the annex's temporary and the lock file remain.
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"42.roster", "42.roster.annex.writing", "42.roster.lock"}));
}

TEST(RosterStore, TwoProcessesWritingOneJobAreSerialisedByTheLock) {
    TempDir dir;
    const auto path = roster_path(dir.path(), JobId{42});
    auto held = fs::hold_write_lock(path);
    ASSERT_TRUE(held.has_value());
    // The parent already holds the lock at the fork, so the child cannot get ahead of it.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's copy of the parent's lock descriptor shares its lock;
        // let only the parent hold it.
        *held = fs::Fd();
        auto written = write(path, roster_of(5), key, nonce_filled(9), false);
        ::_exit(written.has_value() ? 0 : 1);
    }
    // The child waits on the lock: nothing is published and no temporary made.
    EXPECT_TRUE(fs::testing::wait_until_waiting_on_lock(child, fs::lock_path(path)));
    // Checked while the parent still holds the lock; once it lets go, the child may publish at any
    // moment.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(fs::temporary_beside(path, 0)));
    *held = fs::Fd();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent wrote nothing, so five subjects can only come from the child, after the lock was
    // released.
    EXPECT_EQ(read(path, key, "anna", JobId{42})->roster.subjects.size(), 5u);
}

TEST(RosterStore, UnlinkSortsErasedAbsentAndRefused) {
    TempDir dir;
    touch(dir.path() / "a");
    std::filesystem::create_directory(dir.path() / "d");
    std::vector<std::filesystem::path> erased;
    std::vector<RosterCacheRefusal> refusals;
    // A removed file goes into the first list. A missing one goes into neither, since there was
    // nothing to erase, and a directory is refused with its path and a reason.
    unlink(dir.path() / "a", erased, refusals);
    unlink(dir.path() / "missing", erased, refusals);
    unlink(dir.path() / "d", erased, refusals);
    EXPECT_EQ(erased, std::vector<std::filesystem::path>{dir.path() / "a"});
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].path, dir.path() / "d");
    EXPECT_FALSE(refusals[0].reason.empty());
}

}  // namespace
}  // namespace zev::store::cache::roster_cache
