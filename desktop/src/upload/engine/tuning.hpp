#pragma once

// The engine's fixed tuning block: one constant value, copied into the engine
// and handed to every job's run. Durations are whole seconds.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "core/saturating/saturating.hpp"

namespace zev::upload::engine {

struct Tuning {
    std::chrono::seconds between_rounds{15};       // nap between two rounds of one job
    std::chrono::seconds stall_limit{90};          // a send whose byte count stands still this long is given up
    std::chrono::seconds send_base{120};           // fixed part of one send's time limit
    std::chrono::seconds watch_every{1};           // how often a send looks at its progress
    std::chrono::seconds first_backoff{2};         // first back-off wait; attempt k waits first × 2^(k−1)
    std::chrono::seconds longest_nap{60};          // upper bound of every back-off wait
    std::chrono::seconds refusal_wait{60};         // wait after a refused token the renewal did not help
    std::chrono::seconds idle_wait{1};             // a round's wait when nothing may start now
    std::chrono::seconds pace_window{5};           // length of the pace's rate window
    std::chrono::seconds listing_age{300};         // an album listing older than this is read again
    std::chrono::seconds retry_after_default{60};  // wait when Retry-After does not read
    std::uint64_t slowest_rate = 16384;            // bytes per second assumed for a send's time limit
    std::uint64_t rated_bytes_cap = 4939776;       // at most this many bytes count toward it
    std::uint64_t memory_budget = 536870912;       // bytes of photo bodies one run may hold at once
    std::uint64_t start_in_flight = 10;            // photos in flight when a run starts (at least 1)

    // The back-off wait before attempt `k` (1 for the first retry): the
    // smaller of first_backoff × 2^(k−1), saturating, and longest_nap.
    std::chrono::seconds backoff(std::uint32_t k) const {
        std::uint64_t wait = static_cast<std::uint64_t>(first_backoff.count());
        const std::uint64_t cap = static_cast<std::uint64_t>(longest_nap.count());
        for (std::uint32_t i = 1; i < k && wait < cap; ++i) wait = wait > cap / 2 ? cap : wait * 2;
        return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(wait, cap)));
    }

    // A send's time limit for a photo of `size` bytes: send_base plus
    // min(size, rated_bytes_cap) × 1000 / max(1, slowest_rate) milliseconds.
    std::chrono::milliseconds send_limit(std::uint64_t size) const {
        constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
        const std::uint64_t counted = std::min(size, rated_bytes_cap);
        const std::uint64_t product = counted > most / 1000 ? most : counted * 1000;
        const std::uint64_t extra = product / std::max<std::uint64_t>(1, slowest_rate);
        const std::uint64_t base = static_cast<std::uint64_t>(send_base.count()) * 1000;
        const std::uint64_t total = sat::plus(base, extra);
        constexpr auto rep_most =
            static_cast<std::uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max());
        return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::min(total, rep_most)));
    }

    // The pace window in whole milliseconds, saturating.
    std::int64_t pace_window_ms() const {
        constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
        const std::int64_t seconds = pace_window.count();
        return seconds > most / 1000 ? most : seconds * 1000;
    }

    // The memory budget in KiB: ⌈budget / 1024⌉, capped at 4294967295, at least 1.
    std::uint32_t room_kib() const {
        const std::uint64_t kib = memory_budget / 1024 + (memory_budget % 1024 != 0 ? 1 : 0);
        return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(kib, 1, 4294967295u));
    }

    // Photos in flight at a run's start: max(1, start_in_flight) as 32 bits.
    std::uint32_t starting_in_flight() const {
        return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(start_in_flight, 1, 4294967295u));
    }
};

// The one tuning the engine runs with.
inline constexpr Tuning tuning{};

}  // namespace zev::upload::engine
