#pragma once

// The pace of an upload run: how many photos may be in flight (halved on a
// lost answer, an empty post or a request to wait; raised by one per clean
// send up to the starting value), the measured send rate, how long photos were
// in flight, and where the wait before the first upload went.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/domain/ids.hpp"
#include "net/clock.hpp"

namespace zev::net {

// Not thread-safe by itself: the run keeps it behind its own mutex.
class Concurrency {
public:
    // Starts at `start` (at least 1), which is also the ceiling.
    explicit Concurrency(std::uint32_t start, std::uint64_t window_ms = 5000);

    std::uint32_t in_flight() const { return n_; }
    std::uint64_t halvings() const { return halvings_; }
    std::uint64_t rate() const { return rate_; }
    // 0 before known; 1 at 65536 bytes per second or more; 2 below.
    std::uint8_t rate_class() const { return rate_class_; }

    // n becomes 1 when 2 or less, else n / 2; one more halving counted.
    void halve();
    // After a clean send that began when `halvings_at_start` halvings had been
    // counted: one more photo in flight, unless a halving came since or the
    // ceiling is reached.
    void grow(std::uint64_t halvings_at_start);
    // Whether a new upload may start with `flying` already under way.
    bool admits(std::uint32_t flying) const { return flying < (n_ == 0 ? 1 : n_); }
    // Adds `bytes` sent since the last pass; closes the window when
    // `now_ms` (since the run's start) has reached its end.
    void feed(std::uint64_t bytes, std::uint64_t now_ms);

private:
    std::uint32_t n_;
    std::uint32_t ceiling_;
    std::uint64_t halvings_ = 0;
    std::uint64_t window_ms_;
    std::uint64_t window_start_ = 0;
    std::uint64_t window_bytes_ = 0;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> previous_;  // bytes, milliseconds
    std::uint64_t rate_ = 0;
    std::uint8_t rate_class_ = 0;
};

// How long a run has had at least one photo in flight.
class Flying {
public:
    explicit Flying(const Clock& clock) : clock_(clock) {}

    // A photo in flight for as long as the guard lives.
    class Guard {
    public:
        explicit Guard(Flying& flying);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        Flying* flying_;
    };
    Guard of() { return Guard(*this); }

    std::chrono::milliseconds active() const;
    // The active time at full precision, counting an open stretch up to `now`
    // (nothing of it when `now` lies before its start).
    Clock::Instant::duration busy(Clock::Instant now) const;
    std::uint32_t count() const;

private:
    const Clock& clock_;
    mutable std::mutex mutex_;
    Clock::Instant::duration active_{0};
    std::optional<Clock::Instant> open_since_;
    std::uint32_t in_flight_ = 0;
};

// Where the wait before a run's first upload went, in milliseconds.
struct StartTiming {
    JobId job;
    std::optional<std::uint64_t> press_ms;
    std::uint64_t before_ms = 0;
    std::uint64_t making_ms = 0;
    std::uint64_t listing_ms = 0;
    std::uint64_t total_ms = 0;
    friend bool operator==(const StartTiming&, const StartTiming&) = default;
};

struct Milestones {
    std::optional<Clock::Instant> press;
    std::optional<Clock::Instant> queued;
    std::optional<Clock::Instant> read;
    std::optional<Clock::Instant> making;
    std::optional<Clock::Instant> made;

    // Nothing without a queued instant. Phases are cut to the total and never
    // negative; with a press instant the four phases add up to the total.
    std::optional<StartTiming> timing(JobId job, Clock::Instant first_upload) const;
};

// The status of each frame's latest lost answer (0: no reply at all).
class LostAnswers {
public:
    void record(const std::string& frame, std::uint16_t status);
    // 0 also for a frame never lost.
    std::uint16_t last(const std::string& frame) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::uint16_t> lost_;
};

}  // namespace zev::net
