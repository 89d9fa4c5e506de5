/*
 * Lets one process own a data directory and lets later ones signal it over loopback TCP. claim
 * tries the file lock first; the winner gets a Holder, whose listen_reading_for opens a port,
 * publishes it and leaves serve running on a detached thread. A refused claim goes through
 * forward, which reads the port file, connects, sends the request and waits for the answer in
 * reads_exactly. The port file can outlive its writer, so only the answer counts as proof of a
 * running copy.
 */
#include "desktop/src/instance/instance.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <thread>

#include "store/fs/files.hpp"

namespace zev::instance {
namespace {

using namespace std::chrono_literals;

// Call this straight after the failing call, since a later one such as close may overwrite errno.
std::error_code last_error() { return {errno, std::system_category()}; }

timeval as_timeval(Clock::duration d) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    // A zero timeval means no timeout to SO_RCVTIMEO and SO_SNDTIMEO, so anything below a
    // microsecond is raised to one. 1.5 s becomes {1, 500000}.
    if (us < 1) us = 1;
    return timeval{static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the process. send may take only part of the bytes, hence the loop.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Connects to 127.0.0.1:port within `timeout`; -1 on failure.
int connect_within(std::uint16_t port, Clock::duration timeout) {
    // Non-blocking, so that connect returns at once and poll can bound the wait.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc < 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
        // poll gives 1 when the socket is ready, 0 on timeout. Ready also covers a refused
        // connection, so SO_ERROR decides whether it succeeded.
        rc = ::poll(&p, 1, static_cast<int>(ms));
        int err = 0;
        socklen_t len = sizeof err;
        if (rc == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            rc = 0;
        else
            rc = -1;
    }
    if (rc < 0) {
        ::close(fd);
        return -1;
    }
    // Back to blocking mode: otherwise a later recv with no data yet would fail at once instead of
    // waiting for its timeout.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::error_code publish(const std::filesystem::path& dir, std::uint16_t port) {
    const auto fresh = dir / "instance.port.fresh";
    std::error_code last;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(100ms);
        // The store's atomic write through the fresh file: a reader never
        // finds a part of a number under the name.
        auto written = fs::atomic_write(dir / "instance.port", fmt::format("{}\n", port),
                                        fs::AtomicWrite{.mode = 0666, .temporary = fresh});
        if (written) return {};
        // An error_code of value 0 reads as success to the caller, so EIO stands in when the
        // failure carries no number.
        last = std::error_code(written.error().code() != 0 ? written.error().code() : EIO, std::system_category());
    }
    return last;
}

}  // namespace

std::optional<std::uint16_t> read_port(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    // from_chars accepts no plus sign, so one is removed here; the second in "++1" then makes the
    // parse fail.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The parse must reach the end of the text: "12 34" stops at the space and gives none.
    if (ec != std::errc() || end != text.data() + text.size() || n > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

bool reads_exactly(int fd, std::string_view expected, Clock::time_point deadline) {
    std::string got(expected.size(), '\0');
    std::size_t have = 0;
    while (have < got.size()) {
        // The time left is worked out anew before each recv, so a peer sending byte by byte cannot
        // stretch the deadline.
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        const timeval tv = as_timeval(left);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        const ssize_t n = ::recv(fd, got.data() + have, got.size() - have, 0);
        if (n <= 0) return false;  // closed, failed, timed out or interrupted
        have += static_cast<std::size_t>(n);
    }
    return got == expected;
}

bool forward(const std::filesystem::path& dir, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::ifstream in(dir / "instance.port", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        if (auto port = in ? read_port(text) : std::nullopt) {
            // The 10 ms floor keeps the wait positive once the deadline has passed; poll would
            // take a negative timeout as endless.
            const auto left = std::max<Clock::duration>(deadline - Clock::now(), 10ms);
            const int fd = connect_within(*port, left);
            if (fd >= 0) {
                const timeval tv = as_timeval(left);
                bool ok = ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 && send_all(fd, "focus\n") &&
                          reads_exactly(fd, "ok\n", deadline);
                ::close(fd);
                if (ok) return true;
            }
        }
        // Checked after the attempt, so even a zero timeout gets one try. Retrying matters because
        // a holder takes its lock before it publishes a port.
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
}

Claimed claim(const std::filesystem::path& dir) {
    std::error_code failure;
    std::filesystem::create_directories(dir, failure);
    if (!failure) {
        const auto lock_path = dir / "instance.lock";
        int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            failure = last_error();
            // flock works on a read-only descriptor too, so a lock file that exists but cannot be
            // written can still be locked.
            fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (fd >= 0) {
            // The descriptor stays open inside the Holder, because closing it would release the
            // lock.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Held{Holder{dir, fd}};
            const std::error_code refused = last_error();
            ::close(fd);
            // Would-block is the one refusal that means someone else holds the lock; other errors
            // mean locking itself failed.
            if (refused == std::errc::operation_would_block) return Forwarded{forward(dir, 2s)};
            return Unlocked{refused};
        }
    }
    std::error_code exists;
    // Without a usable lock, a port file is only a hint, so an unanswered request leads to
    // Unlocked with the first error.
    if (std::filesystem::exists(dir / "instance.port", exists) && forward(dir, 300ms)) return Forwarded{true};
    return Unlocked{failure};
}

std::error_code Holder::listen_reading_for(std::function<void()> on_request) const {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return last_error();
    auto fail = [&](std::error_code ec) {
        ::close(listener);
        return ec;
    };
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free port, which getsockname reads back below.
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(listener, 16) < 0) {
        return fail(last_error());
    }
    socklen_t len = sizeof addr;
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) < 0) return fail(last_error());
    // Published only after listen, so a client that connects before the thread starts waits in the
    // backlog instead of being refused.
    if (auto ec = publish(dir, ntohs(addr.sin_port))) return fail(ec);
    try {
        std::thread server([listener, on_request = std::move(on_request)] {
            ::pthread_setname_np(::pthread_self(), "zev-instance");
            serve(listener, 1s, on_request);
        });
        // Destroying a thread that is still joinable would terminate the process.
        server.detach();
    } catch (const std::system_error& e) {
        return fail(e.code());
    }
    return {};
}

void serve(int listener, Clock::duration timeout, const std::function<void()>& on_request) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // The pause keeps a lasting accept failure, such as running out of descriptors, from
            // spinning the loop.
            std::this_thread::sleep_for(100ms);
            continue;
        }
        if (reads_exactly(fd, "focus\n", Clock::now() + timeout)) {
            // Runs on the serving thread and before the answer, so "ok\n" tells the client that
            // the callback has returned. An exception from it would end the process.
            on_request();
            const timeval tv = as_timeval(timeout);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            send_all(fd, "ok\n");
        }
        ::close(fd);
    }
}

std::string forwarded_line(const std::filesystem::path& dir, bool answered) {
    return fmt::format("zev-desktop: another copy holds {}; asked it to come forward: {}\n", dir.string(), answered);
}

std::string unlocked_line(const std::filesystem::path& dir, std::error_code kind) {
    return fmt::format("zev-desktop: starting without the lock in {}: {}\n", dir.string(), kind.message());
}

std::string unserved_line(std::error_code kind) {
    return fmt::format("zev-desktop: a second launch cannot bring this window forward: {}\n", kind.message());
}

}  // namespace zev::instance

namespace zev::instance {

// A relative or empty XDG_DATA_HOME does not start with a slash, so it falls through to HOME,
// which must pass the same test.
std::optional<std::filesystem::path> data_directory(const char* xdg_data_home, const char* home) {
    if (xdg_data_home && xdg_data_home[0] == '/') return std::filesystem::path(xdg_data_home) / "app.zev.desktop";
    if (home && home[0] == '/') return std::filesystem::path(home) / ".local/share/app.zev.desktop";
    return std::nullopt;
}

}  // namespace zev::instance
