/*
 * Forks a child that does the work under a memory limit and sends two numbers back through a pipe:
 * whether the work answered true, and how far its peak memory rose. The parent reads them, reaps
 * the child and counts the run as finished only if both the report and the exit status are good.
 */
#include "desktop/tests/support/bounded_run.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace zev::testing {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitized = true;
#else
constexpr bool address_sanitized = false;
#endif
#else
constexpr bool address_sanitized = false;
#endif

std::uint64_t peak_resident() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB.
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace

BoundedRun run_bounded(std::uint64_t limit, const std::function<bool()>& work) {
    int channel[2];
    if (::pipe(channel) != 0) return {};
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        ::close(channel[0]);
        // The peak never falls, so the difference from this starting point cannot go below zero.
        const std::uint64_t before = peak_resident();
        if (!address_sanitized) {
            const rlimit bound{limit, limit};
            ::setrlimit(RLIMIT_AS, &bound);
        }
        const bool answered = work();
        const std::uint64_t growth = peak_resident() - before;
        const std::uint64_t report[2] = {answered ? 1u : 0u, growth};
        const ssize_t written = ::write(channel[1], report, sizeof report);
        ::_exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
    }
    ::close(channel[1]);
    std::uint64_t report[2] = {0, 0};
    std::size_t got = 0;
    // A read may return fewer bytes than asked for. Zero means the child's end closed, so a killed
    // child ends the loop with an incomplete report.
    while (got < sizeof report) {
        const ssize_t n = ::read(channel[0], reinterpret_cast<char*>(report) + got, sizeof report - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    BoundedRun run;
    run.finished = got == sizeof report && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.answered = run.finished && report[0] == 1;
    run.peak_growth = report[1];
    return run;
}

}  // namespace zev::testing
