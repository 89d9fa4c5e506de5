/*
 * Reads the system's wall and monotonic clocks and lets long sleeps end early through a ring
 * counter. A sleeper takes the count first, then checks its reasons to sleep, then waits with that
 * count. A ring in between leaves the two counts unequal, so the wait returns at once instead of
 * missing it.
 */
#include "net/clock.hpp"

#include <time.h>

#include <limits>
#include <thread>

namespace zev::net {

Clock::Instant SystemClock::now() const { return std::chrono::steady_clock::now(); }

std::int64_t epoch_ms(std::int64_t seconds, std::int64_t nanoseconds) {
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    if (seconds < 0) return std::numeric_limits<std::int64_t>::min();
    const std::int64_t from_nanos = nanoseconds / 1'000'000;
    // Dividing the limit keeps the test itself from overflowing.
    if (seconds > (largest - from_nanos) / 1000) return largest;
    return seconds * 1000 + from_nanos;
}

std::int64_t SystemClock::wall_ms() const {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return epoch_ms(ts.tv_sec, ts.tv_nsec);
}

void SystemClock::sleep_until(Instant until) { std::this_thread::sleep_until(until); }

void SystemClock::sleep_until_woken(Instant until, const Wakeup& wakeup, std::uint64_t seen) {
    wakeup.wait_until(until, seen);
}

void Clock::sleep_until_woken(Instant until, const Wakeup& wakeup, std::uint64_t seen) {
    // The count is looked at once, before sleeping; a later ring does not shorten this sleep.
    if (wakeup.rings() == seen) sleep_until(until);
}

void Wakeup::ring() {
    {
        std::lock_guard lock(mutex_);
        ++rings_;
    }
    rung_.notify_all();
}

void Wakeup::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Closing counts as a ring, since waiters test the count and not `closed_`.
        ++rings_;
    }
    rung_.notify_all();
}

std::uint64_t Wakeup::rings() const {
    std::lock_guard lock(mutex_);
    return rings_;
}

bool Wakeup::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void Wakeup::wait_until(Clock::Instant until, std::uint64_t seen) const {
    std::unique_lock lock(mutex_);
    rung_.wait_until(lock, until, [&] { return rings_ != seen; });
}

}  // namespace zev::net
