#pragma once

// The cross-process refresh lock: an advisory flock on "refresh.lock" in the
// data directory, held around each renewal of the platform session so that
// two copies of the application never spend one refresh token twice. The
// file is created if missing (mode 0666 less the umask) and never written,
// truncated or removed.
//
// Taking it: exclusive and non-blocking, tried again every 100 ms until 60 s
// have passed on the monotonic clock since the file was opened. Held
// elsewhere past that bound: nothing, and the caller must not renew. Any other
// failure (the folder or file cannot be made, flock fails otherwise) lets the
// renewal go ahead without the lock, after one stderr line
// "zev-desktop: refreshing without the lock at {path}: {kind}".

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "store/fs/files.hpp"

namespace zev::signin {

// A held lock (the open file), or a renewal that goes ahead without one.
// Dropping it closes the file, which releases the lock.
class RefreshHold {
public:
    RefreshHold() = default;
    explicit RefreshHold(fs::Fd file) : file_(std::move(file)) {}
    bool holds_lock() const { return static_cast<bool>(file_); }

private:
    fs::Fd file_;
};

// How the wait runs; tests give a clock and a sleep of their own.
struct LockWait {
    std::chrono::milliseconds bound{60'000};
    std::chrono::milliseconds pause{100};
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    // Sleeps the whole pause; a signal does not cut it short.
    std::function<void(std::chrono::milliseconds)> sleep = sleep_through_signals;
    // Where the one-line note goes (a whole line with its newline).
    std::function<void(std::string_view)> say = to_stderr;

    static void sleep_through_signals(std::chrono::milliseconds pause);
    static void to_stderr(std::string_view line);
};

// The short lower-case description of an errno's kind used in the note:
// "permission denied", "not a directory", "entity not found", ...
std::string_view error_kind(int code);

// The blocking procedure: a hold (with or without the file), or nothing when
// another holder kept the lock past the bound.
std::optional<RefreshHold> hold_lock_file_now(const std::filesystem::path& path, const LockWait& wait = {});
// The same on a blocking thread of its own; a task that ends without
// answering answers a hold without the file and says nothing.
std::future<std::optional<RefreshHold>> hold_lock_file(std::filesystem::path path, LockWait wait = {});

}  // namespace zev::signin
