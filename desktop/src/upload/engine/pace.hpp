#pragma once

// The pace of a job's run: how many photos may be in flight (n, halved on
// every lost answer and every ask to wait, never below 1) and how fast the
// run moves bytes, measured over windows of the tuning's `pace_window`. The
// controller is the transport's `Concurrency`, one per run behind the run's
// pace lock; the engine only ever halves it. What the round adds here is its
// look after every wake-up: the bytes sent since its last look go into the
// current window, and a window closes at the first look at least a window's
// length after it began. Once two windows have closed the rate is their
// average, and the run is steady at 65536 bytes a second or more.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "net/clock.hpp"
#include "net/pace.hpp"
#include "desktop/src/upload/engine/locked.hpp"

namespace zev::upload::engine::pace {

using Concurrency = ::zev::net::Concurrency;

// Whether the rate may count the time left: "unread" until two windows have
// closed, then "steady" or "sat-down" (the last two windows together moved
// under 65536 bytes a second).
enum class Steadiness : std::uint8_t { unread, steady, sat_down };

Steadiness steadiness(const Concurrency& pace);
std::string_view steadiness_name(Steadiness steadiness);

// The round's look at its run's sent-bytes counter.
class Look {
public:
    // The mark starts at the counter's value when the round starts, so bytes
    // sent while no round runs count into no window.
    Look(const std::atomic<std::uint64_t>& sent_bytes, net::Clock::Instant run_started)
        : sent_bytes_(sent_bytes), run_started_(run_started), mark_(sent_bytes.load()) {}

    // One wake-up: the bytes since the last look go into the pace's window
    // (under the pace lock), the window closing when it is due at `now`.
    void look(Locked<Concurrency>& pace, net::Clock::Instant now);

private:
    const std::atomic<std::uint64_t>& sent_bytes_;
    net::Clock::Instant run_started_;
    std::uint64_t mark_;
};

}  // namespace zev::upload::engine::pace
