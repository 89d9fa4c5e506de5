#pragma once

// The clocks the request path reads and sleeps on, behind one interface so
// tests can run naps and waits on a clock of their own.

#include <chrono>
#include <cstdint>

namespace zev {

class Clock {
public:
    using Instant = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    // The monotonic clock.
    virtual Instant now() const = 0;
    // Milliseconds since the Unix epoch, saturating at the signed 64-bit range.
    virtual std::int64_t wall_ms() const = 0;
    // Blocks until the monotonic clock reaches `until` (at once when past).
    virtual void sleep_until(Instant until) = 0;
    void sleep_for(std::chrono::milliseconds duration) { sleep_until(now() + duration); }
};

// The system's clocks.
class SystemClock final : public Clock {
public:
    Instant now() const override;
    std::int64_t wall_ms() const override;
    void sleep_until(Instant until) override;
};

}  // namespace zev
