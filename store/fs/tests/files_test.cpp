#include "store/fs/files.hpp"

#include "store/fs/tests/support/killed_at.hpp"
#include "store/fs/tests/support/lock_waiters.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

namespace zev::fs {
namespace ZEV_TEST_FILE {

using zev::fs::testing::slurp;

using fs::testing::TempDir;

TEST(StoreFiles, TemporaryNamesSitBesideThePath) {
    EXPECT_EQ(temporary_beside("/d/roster", 0), "/d/roster.writing");
    EXPECT_EQ(temporary_beside("/d/roster", 3), "/d/roster.writing.3");
    EXPECT_EQ(lock_path("/d/journal.jsonl"), "/d/journal.jsonl.lock");
}

TEST(StoreFiles, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
    TempDir dir;
    auto target = dir.path() / "jobs.json";
    ASSERT_TRUE(atomic_write(target, "first"));
    ASSERT_TRUE(atomic_write(target, "second, longer"));
    EXPECT_EQ(slurp(target), "second, longer");
    EXPECT_FALSE(std::filesystem::exists(temporary_beside(target, 0)));
}

TEST(StoreFiles, AtomicWriteWithoutSyncsStillReplacesWholeOrNotAtAll) {
    TempDir dir;
    const auto target = dir.path() / "k.jpg";
    const auto own = dir.path() / ".writing-abc123";
    for (const AtomicWrite& how : {AtomicWrite{.skip_sync = true}, AtomicWrite{.skip_sync = true, .temporary = own}}) {
        SCOPED_TRACE(how.temporary.string());
        ASSERT_TRUE(atomic_write(target, "first", how));
        ASSERT_TRUE(atomic_write(target, "second, longer", how));
        EXPECT_EQ(slurp(target), "second, longer");
        EXPECT_FALSE(std::filesystem::exists(temporary_beside(target, 0)));
        EXPECT_FALSE(std::filesystem::exists(own));
    }

    // A write that stops part way (the file size limit reached) leaves the
    // old file whole under the name and no temporary beside it.
    ASSERT_TRUE(atomic_write(target, "old"));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        const auto written =
            atomic_write(target, std::string(std::size_t{64} * 1024, 'x'), AtomicWrite{.skip_sync = true});
        ::_exit(!written && written.error().code() == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(target), "old");
    EXPECT_FALSE(std::filesystem::exists(temporary_beside(target, 0)));
}

// Killed at each file operation in turn, a replacement leaves the old bytes
// or the new under the name, never a mix, and its syncs come before the
// rename is trusted: once it has run to its end the new bytes are there.
TEST(StoreFiles, AtomicWriteKilledAtAnyFileOperationLeavesTheOldFileOrTheNew) {
    const std::string old_bytes = "old, a little longer than the new";
    const std::string new_bytes(std::size_t{70} * 1024, 'n');
    bool finished = false;
    for (std::uint32_t k = 1; !finished && k < 50; ++k) {
        SCOPED_TRACE(k);
        TempDir dir;
        const auto target = dir.path() / "jobs.json";
        ASSERT_TRUE(atomic_write(target, old_bytes));
        const fs::testing::KilledRun run =
            fs::testing::run_killed_at(k, [&] { (void)atomic_write(target, new_bytes); });
        if (run == fs::testing::KilledRun::untraceable) GTEST_SKIP() << "system calls cannot be traced here";
        finished = run == fs::testing::KilledRun::finished;
        const std::string now = slurp(target);
        if (finished) {
            EXPECT_EQ(now, new_bytes);
            // The temporary's open, its write, its sync, the rename and the folder's sync.
            EXPECT_GE(k, 5u);
        } else
            EXPECT_TRUE(now == old_bytes || now == new_bytes) << now.size() << " bytes";
    }
    EXPECT_TRUE(finished);
}

// A write that stops at any step before the rename leaves the old file and
// no temporary; a temporary that must be new is left alone when it is not.
TEST(StoreFiles, AnAtomicWriteStoppedBeforeItsRenameKeepsTheOldFile) {
    TempDir dir;
    const auto target = dir.path() / "program";
    ASSERT_TRUE(atomic_write(target, "old"));
    const auto fill = [](int fd) { return write_whole(fd, "new"); };
    const auto refuse = [](const std::filesystem::path& temporary) -> IoResult<void> {
        if (slurp(temporary) != "new") return std::unexpected(IoError::other("not what was written"));
        return std::unexpected(IoError::other("refused"));
    };
    auto checked = atomic_write_with(target, AtomicWrite{}, fill, refuse);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().step, WriteStep::check);
    EXPECT_EQ(checked.error().io.message(), "refused");
    const auto broken = [](int) -> IoResult<void> { return std::unexpected(IoError::from_errno(ENOSPC)); };
    EXPECT_EQ(atomic_write_with(target, AtomicWrite{}, broken).error().step, WriteStep::fill);
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(fs::testing::names_in(dir.path()), std::vector<std::string>{"program"});

    fs::testing::put(temporary_beside(target, 0), "someone else's");
    auto taken = atomic_write_with(target, AtomicWrite{.exclusive = true}, fill);
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().step, WriteStep::create);
    EXPECT_EQ(taken.error().io.code(), EEXIST);
    EXPECT_EQ(slurp(temporary_beside(target, 0)), "someone else's");
    EXPECT_EQ(slurp(target), "old");

    // Renames and removals that must last sync the folder; a missing file is
    // nothing to remove and a failed rename moved nothing.
    const auto moved = dir.path() / "moved";
    ASSERT_EQ(rename_synced(target, moved), DirectoryFlush::synced);
    EXPECT_EQ(rename_synced(target, moved).error().step, WriteStep::rename);
    EXPECT_EQ(slurp(moved), "old");
    EXPECT_EQ(remove_synced(moved), true);
    EXPECT_EQ(remove_synced(moved), false);
}

TEST(StoreFiles, AtomicWriteIntoAMissingFolderFailsWithTheSystemText) {
    TempDir dir;
    auto result = atomic_write(dir.path() / "missing" / "x", "x");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().not_found());
    EXPECT_EQ(result.error().message(), "No such file or directory (os error 2)");
}

TEST(StoreFiles, BoundedReadRefusesALargerFile) {
    TempDir dir;
    auto file = dir.path() / "f";
    ASSERT_TRUE(atomic_write(file, "0123456789"));
    EXPECT_EQ(read_whole(file, 10).value(), "0123456789");
    auto refused = read_whole(file, 9);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the file is larger than 9 bytes");
    EXPECT_TRUE(read_whole(dir.path() / "none", 9).error().io.not_found());
}

TEST(StoreFiles, MappedFileSeesTheBytesAndEmptyFilesMapToNothing) {
    TempDir dir;
    ASSERT_TRUE(atomic_write(dir.path() / "a", "photo"));
    ASSERT_TRUE(atomic_write(dir.path() / "empty", ""));
    EXPECT_EQ(MappedFile::open(dir.path() / "a")->text(), "photo");
    EXPECT_TRUE(MappedFile::open(dir.path() / "empty")->bytes().empty());
    EXPECT_FALSE(MappedFile::open(dir.path()));
}

TEST(StoreFiles, JournalLockRefusesASecondProcessAtOnceAndWriteLockWaits) {
    TempDir dir;
    auto path = dir.path() / "journal.jsonl";
    auto held = hold_journal_lock(path);
    ASSERT_TRUE(held && *held);

    pid_t child = ::fork();
    if (child == 0) {
        auto again = hold_journal_lock(path);
        std::_Exit(again && !*again ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The blocking lock in another process gets through only once we let go.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    child = ::fork();
    if (child == 0) {
        // The inherited copy of our descriptor would keep our lock alive.
        held->reset();
        ::close(pipe_fds[0]);
        auto lock = hold_write_lock(path);
        char byte = lock ? 'y' : 'n';
        (void)::write(pipe_fds[1], &byte, 1);
        std::_Exit(0);
    }
    ::close(pipe_fds[1]);
    // Once the child stands blocked on the lock, it answers only after we let go.
    EXPECT_TRUE(fs::testing::wait_until_waiting_on_lock(child, lock_path(path)));
    int flags = 0;
    char byte = 0;
    ASSERT_EQ(::fcntl(pipe_fds[0], F_SETFL, (flags = ::fcntl(pipe_fds[0], F_GETFL)) | O_NONBLOCK), 0);
    EXPECT_EQ(::read(pipe_fds[0], &byte, 1), -1);  // still waiting
    ASSERT_EQ(::fcntl(pipe_fds[0], F_SETFL, flags), 0);
    held->reset();
    EXPECT_EQ(::read(pipe_fds[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    ::waitpid(child, &status, 0);
    ::close(pipe_fds[0]);
}

TEST(StoreFiles, WriteWholeReportsAClosedDescriptor) {
    auto result = write_whole(-1, std::string_view("x"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), EBADF);
}

}  // namespace
}  // namespace zev::fs
