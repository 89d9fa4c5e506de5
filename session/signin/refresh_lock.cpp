#include "session/signin/refresh_lock.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "session/keychain/blocking.hpp"

namespace zev::signin {
namespace {

void note(const LockWait& wait, const std::filesystem::path& path, int code) {
    wait.say(fmt::format("zev-desktop: refreshing without the lock at {}: {}\n", path.string(), error_kind(code)));
}

}  // namespace

void LockWait::sleep_through_signals(std::chrono::milliseconds pause) {
    timespec left{static_cast<time_t>(pause.count() / 1000), static_cast<long>(pause.count() % 1000) * 1'000'000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void LockWait::to_stderr(std::string_view line) { (void)!::write(STDERR_FILENO, line.data(), line.size()); }

std::string_view error_kind(int code) {
    switch (code) {
        case EACCES:
        case EPERM:
            return "permission denied";
        case ENOENT:
            return "entity not found";
        case EEXIST:
            return "entity already exists";
        case ENOTDIR:
            return "not a directory";
        case EISDIR:
            return "is a directory";
        case EROFS:
            return "read-only filesystem or storage medium";
        case ENOSPC:
            return "no storage space";
        case EDQUOT:
            return "filesystem quota exceeded";
        case EINTR:
            return "operation interrupted";
        case ENOMEM:
        case ENOLCK:
            return "out of memory";
        case EINVAL:
            return "invalid input parameter";
        case ENAMETOOLONG:
            return "invalid filename";
        case ELOOP:
            return "filesystem loop or indirection limit (e.g. symlink loop)";
        case EMFILE:
        case ENFILE:
            return "too many open files";
        default:
            return "other error";
    }
}

std::optional<RefreshHold> hold_lock_file_now(const std::filesystem::path& path, const LockWait& wait) {
    if (path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            note(wait, path, error.value());
            return RefreshHold();
        }
    }
    fs::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!file) {
        note(wait, path, errno);
        return RefreshHold();
    }
    const auto deadline = wait.now() + wait.bound;
    while (true) {
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) return RefreshHold(std::move(file));
        const int code = errno;
        if (code != EWOULDBLOCK) {
            note(wait, path, code);
            return RefreshHold();
        }
        if (wait.now() >= deadline) return std::nullopt;
        wait.sleep(wait.pause);
    }
}

std::future<std::optional<RefreshHold>> hold_lock_file(std::filesystem::path path, LockWait wait) {
    return keychain::off_the_runtime(
        [path = std::move(path), wait = std::move(wait)] { return hold_lock_file_now(path, wait); },
        [] { return std::optional<RefreshHold>(RefreshHold()); });
}

}  // namespace zev::signin
