#pragma once

// A scan held in the middle of reading its photos, as a slow disk holds it,
// for as long as a test needs it there: a file lease (fcntl F_SETLEASE) on a
// photo makes the next opening of it by anyone else wait until the lease is
// let go, or until the kernel's lease-break-time (/proc/sys/fs/lease-break-time,
// 45 s unless set otherwise) runs out.
//
// A scan opens each new photo twice: its walk reads the bytes for their
// digest, then its reading pool reads what the photo says. Two photos are
// leased. The first of them opened (by the walk) is let through and leased
// again once the walk has closed it, while the other's lease stands: the walk
// cannot end, nor the reading pool begin, before the first is leased again.
// Then the other is let through, and the photo leased again holds the reading
// pool's opening of it until `let_go`: the scan reads the rest of its photos
// and waits for that one.
//
// The leases live on a thread of their own. The kernel tells a lease's
// holder of an opening waiting on the lease with SIGIO: each lease sends it
// to that thread alone, which keeps it blocked and reads it from a
// signalfd; the walk's closing is heard through inotify. SIGIO is ignored
// by the rest of the process while the leases live (it would end it). One
// `HeldReading` at a time.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace zev::shell::testing {

class HeldReading {
public:
    // Leases `first` and `second` (two photo files of the folder the scan
    // reads, no one else having them open); `why_not()` tells when that
    // failed. Every lease is let go after `bound` whatever happens.
    HeldReading(std::filesystem::path first, std::filesystem::path second,
                std::chrono::seconds bound = std::chrono::seconds(120))
        : files_{std::move(first), std::move(second)}, bound_(bound) {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGIO, &ignore, &before_);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::promise<std::string> started;
        auto leased = started.get_future();
        watcher_ = std::thread([this, started = std::move(started)]() mutable { watch(started); });
        failure_ = leased.get();
    }
    ~HeldReading() {
        let_go();
        if (watcher_.joinable()) watcher_.join();
        if (wake_ >= 0) ::close(wake_);
        ::sigaction(SIGIO, &before_, nullptr);
    }
    HeldReading(const HeldReading&) = delete;
    HeldReading& operator=(const HeldReading&) = delete;

    // Empty once both photos are leased; else why they are not.
    const std::string& why_not() const { return failure_; }
    // Lets every lease go (from any thread): the reading held goes on.
    void let_go() {
        const std::uint64_t one = 1;
        if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
    }
    // Whether an opening after the walk's waited on the photo leased again:
    // the reading pool was held.
    bool held() const { return held_.load(); }

private:
    enum class Stage : std::uint8_t { leased, leasing_again, holding, done };

    struct Leased {
        int fd = -1;
        int watch = -1;
        bool leased = false;
    };

    // The lease on `file`, its signal to this thread.
    static bool lease(Leased& file) {
        const f_owner_ex owner{F_OWNER_TID, static_cast<pid_t>(::gettid())};
        if (::fcntl(file.fd, F_SETLEASE, F_WRLCK) != 0) return false;
        // Taking a lease hands its signal to the whole process: this thread
        // takes it back before anyone could open the file.
        if (::fcntl(file.fd, F_SETOWN_EX, &owner) != 0) {
            (void)::fcntl(file.fd, F_SETLEASE, F_UNLCK);
            return false;
        }
        file.leased = true;
        return true;
    }
    static void unlease(Leased& file) {
        if (file.leased) (void)::fcntl(file.fd, F_SETLEASE, F_UNLCK);
        file.leased = false;
    }
    // Whether an opening waits on the lease: its break asks for less than a write lease.
    static bool waited_on(const Leased& file) { return file.leased && ::fcntl(file.fd, F_GETLEASE) != F_WRLCK; }

    void watch(std::promise<std::string>& started) {
        sigset_t sigio;
        sigemptyset(&sigio);
        sigaddset(&sigio, SIGIO);
        pthread_sigmask(SIG_BLOCK, &sigio, nullptr);
        const int signals = ::signalfd(-1, &sigio, SFD_CLOEXEC | SFD_NONBLOCK);
        const int closings = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        std::array<Leased, 2> leased{};
        std::string failure;
        if (signals < 0 || closings < 0 || wake_ < 0) failure = std::string("no watch: ") + std::strerror(errno);
        for (std::size_t i = 0; i < leased.size() && failure.empty(); ++i) {
            leased[i].fd = ::open(files_[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (leased[i].fd >= 0) leased[i].watch = ::inotify_add_watch(closings, files_[i].c_str(), IN_CLOSE_NOWRITE);
            if (leased[i].fd < 0 || leased[i].watch < 0 || !lease(leased[i]))
                failure = files_[i].string() + " could not be leased: " + std::strerror(errno);
        }
        const bool ok = failure.empty();
        started.set_value(std::move(failure));

        Stage stage = ok ? Stage::leased : Stage::done;
        // The photo let through to the walk and leased again, and the other.
        std::optional<std::size_t> again;
        const auto deadline = std::chrono::steady_clock::now() + bound_;
        while (stage != Stage::done) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            std::array<pollfd, 3> ready{{{signals, POLLIN, 0}, {closings, POLLIN, 0}, {wake_, POLLIN, 0}}};
            if (::poll(ready.data(), ready.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
            // Drained: what woke the thread is looked at afresh below.
            std::array<char, 4096> drained{};
            while (::read(signals, drained.data(), drained.size()) > 0) {
            }
            while (::read(closings, drained.data(), drained.size()) > 0) {
            }
            if (stage == Stage::leased) {
                for (std::size_t i = 0; i < leased.size() && !again; ++i)
                    if (waited_on(leased[i])) again = i;
                if (again) {
                    unlease(leased[*again]);
                    stage = Stage::leasing_again;
                }
            }
            // Refused while the walk still has the photo open.
            if (stage == Stage::leasing_again && lease(leased[*again])) {
                unlease(leased[1 - *again]);
                stage = Stage::holding;
            }
            if (stage == Stage::holding && waited_on(leased[*again])) held_.store(true);
            if (ready[2].revents & POLLIN) break;
        }
        for (Leased& file : leased) {
            unlease(file);
            if (file.fd >= 0) ::close(file.fd);
        }
        if (closings >= 0) ::close(closings);
        if (signals >= 0) ::close(signals);
    }

    std::array<std::filesystem::path, 2> files_;
    std::chrono::seconds bound_;
    struct sigaction before_{};
    int wake_ = -1;
    std::atomic<bool> held_{false};
    std::string failure_;
    std::thread watcher_;
};

}  // namespace zev::shell::testing
