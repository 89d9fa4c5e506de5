#pragma once

// The application's one clock: the wall instant every module stamps its
// rows with and the monotonic clock the request path reads and sleeps on,
// behind one interface so tests can run on a clock of their own
// (`testing::ManualClock`). `SystemClock` is the only reading of the
// system's clocks; a module is handed a `Clock&`, never reads one itself.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zev::net {

class Wakeup;

class Clock {
public:
    using Instant = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    // The monotonic clock.
    virtual Instant now() const = 0;
    // Milliseconds since the Unix epoch, as `epoch_ms` counts them.
    virtual std::int64_t wall_ms() const = 0;
    // Blocks until the monotonic clock reaches `until` (at once when past).
    virtual void sleep_until(Instant until) = 0;
    void sleep_for(std::chrono::milliseconds duration) { sleep_until(now() + duration); }
    // As `sleep_until`, ending early once `wakeup` has rung more than `seen`
    // times. A clock of its own time (a test's) sleeps unless it has rung.
    virtual void sleep_until_woken(Instant until, const Wakeup& wakeup, std::uint64_t seen);
};

// A wake-up for long sleeps: each ring ends every sleep begun before it, so
// the sleeper looks again at why it sleeps; once closed (at quit) it stays
// closed and every sleeper is told so.
class Wakeup {
public:
    void ring();
    void close();
    std::uint64_t rings() const;
    bool closed() const;
    // Blocks until the steady clock reaches `until` or the wake-up has rung
    // more than `seen` times.
    void wait_until(Clock::Instant until, std::uint64_t seen) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable rung_;
    std::uint64_t rings_ = 0;
    bool closed_ = false;
};

// Milliseconds since the Unix epoch of a real-time reading: seconds × 1000 +
// nanoseconds ÷ 1,000,000, held at the largest i64 above it and the smallest
// i64 for a reading before the epoch.
std::int64_t epoch_ms(std::int64_t seconds, std::int64_t nanoseconds);

// The system's clocks.
class SystemClock final : public Clock {
public:
    Instant now() const override;
    std::int64_t wall_ms() const override;
    void sleep_until(Instant until) override;
    void sleep_until_woken(Instant until, const Wakeup& wakeup, std::uint64_t seen) override;
};

}  // namespace zev::net
