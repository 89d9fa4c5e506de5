/*
 * One mutex guards the current instant and the sleep log, so threads sharing the clock see each
 * sleep's log entry and time step together. Wall time has no state of its own beyond a base: it is
 * that base plus the milliseconds moved since the start, so it follows both sleeps and advances.
 */
#pragma once

// A clock for tests: time moves only when someone sleeps on it, and every
// sleep is recorded.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "net/clock.hpp"

namespace zev::net::testing {

class ManualClock final : public Clock {
public:
    // `wall_ms`: the wall instant at the start.
    explicit ManualClock(std::int64_t wall_ms = 1'780'000'000'000) : wall_base_ms_(wall_ms) {}
    Instant now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    std::int64_t wall_ms() const override {
        std::lock_guard lock(mutex_);
        return wall_base_ms_ + std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_).count();
    }
    void sleep_until(Instant until) override {
        std::lock_guard lock(mutex_);
        // Logged before now_ moves, because afterwards the difference would be zero. A deadline
        // already passed is logged as 0 ms and never turns time back.
        sleeps_.push_back(until > now_ ? std::chrono::duration_cast<std::chrono::milliseconds>(until - now_)
                                       : std::chrono::milliseconds(0));
        if (until > now_) now_ = until;
    }
    void advance(std::chrono::milliseconds by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    std::vector<std::chrono::milliseconds> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }
    std::chrono::milliseconds elapsed() const {
        std::lock_guard lock(mutex_);
        return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_);
    }

private:
    mutable std::mutex mutex_;
    Instant start_ = Instant{} + std::chrono::hours(1);
    // Must stay declared after start_: members initialise in declaration order.
    Instant now_ = start_;
    std::int64_t wall_base_ms_;
    std::vector<std::chrono::milliseconds> sleeps_;
};

}  // namespace zev::net::testing
