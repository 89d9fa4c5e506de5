#include "net/clock.hpp"

#include <limits>
#include <thread>

namespace zev {

Clock::Instant SystemClock::now() const { return std::chrono::steady_clock::now(); }

std::int64_t SystemClock::wall_ms() const {
    using namespace std::chrono;
    auto since = system_clock::now().time_since_epoch();
    // Milliseconds of a system_clock duration always fit in 64 bits here;
    // the clamp keeps the saturating contract explicit.
    auto ms = duration_cast<duration<long double, std::milli>>(since).count();
    if (ms >= static_cast<long double>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    if (ms <= static_cast<long double>(std::numeric_limits<std::int64_t>::min()))
        return std::numeric_limits<std::int64_t>::min();
    return duration_cast<milliseconds>(since).count();
}

void SystemClock::sleep_until(Instant until) { std::this_thread::sleep_until(until); }

void SystemClock::sleep_until_woken(Instant until, const Wakeup& wakeup, std::uint64_t seen) {
    wakeup.wait_until(until, seen);
}

void Clock::sleep_until_woken(Instant until, const Wakeup& wakeup, std::uint64_t seen) {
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

}  // namespace zev
