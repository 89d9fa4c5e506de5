/*
 * Checks the lock file that keeps two copies of the application from refreshing at once. A forked
 * child stands in for the second copy, holding an flock until it is told to let go, while
 * LockWait's now, sleep and say hooks replace real time and capture messages. The tests tell apart
 * three results of hold_lock_file_now: a hold with the lock, a hold without it when locking itself
 * fails, and no hold at all when another copy keeps the lock too long.
 */
#include "session/signin/refresh_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::signin {
namespace ZEV_TEST_FILE {

using fs::testing::TempDir;
using namespace std::chrono_literals;

// Another copy of the application: a child process that takes the lock,
// says so, and lets it go when told.
class OtherCopy {
public:
    // Returns once the child really has the lock: the child writes a byte to held after flock
    // succeeds, then blocks reading release. Closing the unused pipe ends on both sides is what
    // lets a dead child or a closed release show up as end of file.
    explicit OtherCopy(const std::filesystem::path& lock) {
        int held[2], release[2];
        if (::pipe(held) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(held[0]);
            ::close(release[1]);
            int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT, 0666);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
            char c = 'h';
            (void)!::write(held[1], &c, 1);
            (void)!::read(release[0], &c, 1);
            ::_exit(0);
        }
        ::close(held[1]);
        ::close(release[0]);
        release_ = release[1];
        char c = 0;
        // A child that fails to open or lock exits without writing, so this read gives 0 instead
        // of 1.
        if (::read(held[0], &c, 1) != 1) throw std::runtime_error("the other copy did not take the lock");
        ::close(held[0]);
    }
    ~OtherCopy() { let_go(); }
    void let_go() {
        // Runs again from the destructor after an explicit call, so pid_ is set to -1 below to
        // make the second call do nothing.
        if (pid_ <= 0) return;
        ::close(release_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

// Whether a separate open of the file can take the lock right now.
bool lock_is_free(const std::filesystem::path& lock) {
    // flock belongs to the open file description, so this new open competes even with a hold in
    // the same process. Without O_CREAT a missing file counts as not free.
    fs::Fd fd(::open(lock.c_str(), O_WRONLY));
    return fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

TEST(RefreshLock, TheSecondCopyWaitsAndTakesItOnceReleased) {
    TempDir dir;
    const auto lock = dir / "data" / "refresh.lock";
    std::filesystem::create_directories(lock.parent_path());
    fs::testing::put(lock, "left alone");
    OtherCopy other(lock);

    int sleeps = 0;
    LockWait wait;
    wait.sleep = [&](std::chrono::milliseconds pause) {
        EXPECT_EQ(pause, 100ms);
        // let_go waits for the child to exit, so the lock is already free when the third sleep
        // returns.
        if (++sleeps == 3) other.let_go();
    };
    std::string said;
    wait.say = [&](std::string_view line) { said += line; };

    auto hold = hold_lock_file_now(lock, wait);
    ASSERT_TRUE(hold.has_value());
    EXPECT_TRUE(hold->holds_lock());
    EXPECT_EQ(sleeps, 3) << "taken at the first try after the other copy let go";
    EXPECT_FALSE(lock_is_free(lock));
    EXPECT_EQ(said, "");

    hold.reset();
    EXPECT_TRUE(lock_is_free(lock));
    EXPECT_EQ(fs::testing::slurp(lock), "left alone") << "the file is never written, truncated or removed";
}

TEST(RefreshLock, AHolderPastTheBoundIsNotWaitedFor) {
    TempDir dir;
    const auto lock = dir / "refresh.lock";
    OtherCopy other(lock);

    // Time moves just by the pauses asked for, so 600 sleeps of 100 ms make 60 s without any real
    // waiting.
    auto clock = std::chrono::steady_clock::time_point{};
    int sleeps = 0;
    LockWait wait;
    wait.now = [&] { return clock; };
    wait.sleep = [&](std::chrono::milliseconds pause) {
        ++sleeps;
        clock += pause;
    };
    EXPECT_FALSE(hold_lock_file_now(lock, wait).has_value());
    EXPECT_EQ(sleeps, 600) << "tries every 100 ms for 60 s, then gives up";
}

TEST(RefreshLock, AFolderThatCannotBeMadeGoesAheadWithoutTheLock) {
    TempDir dir;
    // A plain file where a folder is needed makes creating the path below it fail.
    fs::testing::put(dir / "plain-file");
    const auto lock = dir / "plain-file" / "data" / "refresh.lock";
    std::string said;
    LockWait wait;
    wait.say = [&](std::string_view line) { said += line; };

    auto hold = hold_lock_file_now(lock, wait);
    ASSERT_TRUE(hold.has_value());
    EXPECT_FALSE(hold->holds_lock());
    EXPECT_EQ(said, "zev-desktop: refreshing without the lock at " + lock.string() + ": not a directory\n");
}

TEST(RefreshLock, TheAsynchronousFormHoldsTheLock) {
    TempDir dir;
    const auto lock = dir / "nested" / "refresh.lock";
    auto hold = hold_lock_file(lock).get();
    ASSERT_TRUE(hold && hold->holds_lock());
    EXPECT_FALSE(lock_is_free(lock));

    LockWait dying;
    // The throw happens inside the asynchronous task and must come back as a hold without the
    // lock, not as an exception from get().
    dying.now = []() -> std::chrono::steady_clock::time_point { throw std::runtime_error("clock gone"); };
    auto fallback = hold_lock_file(dir / "other.lock", dying).get();
    ASSERT_TRUE(fallback.has_value());
    EXPECT_FALSE(fallback->holds_lock()) << "a task that dies lets the renewal go ahead without the lock";
}

}  // namespace
}  // namespace zev::signin
