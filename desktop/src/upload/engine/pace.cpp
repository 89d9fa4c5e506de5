/*
 * Maps the controller's rate class to a steadiness and its name, and turns the run's growing byte
 * counter into the amount fed to the controller at each look.
 */
#include "desktop/src/upload/engine/pace.hpp"

#include <chrono>
#include <limits>

namespace zev::upload::engine::pace {

Steadiness steadiness(const Concurrency& pace) {
    switch (pace.rate_class()) {
        case 1:
            return Steadiness::steady;
        case 2:
            return Steadiness::sat_down;
        default:
            return Steadiness::unread;
    }
}

std::string_view steadiness_name(Steadiness steadiness) {
    switch (steadiness) {
        case Steadiness::steady:
            return "steady";
        case Steadiness::sat_down:
            return "sat-down";
        case Steadiness::unread:
            break;
    }
    return "unread";
}

void Look::look(Locked<Concurrency>& pace, net::Clock::Instant now) {
    const std::uint64_t counter = sent_bytes_.load();
    // With the mark at 1000 and the counter at 1500, 500 bytes are fed and the mark becomes 1500;
    // a counter below the mark feeds 0 instead of wrapping round.
    const std::uint64_t delta = counter > mark_ ? counter - mark_ : 0;
    std::uint64_t since_start = 0;
    // A `now` before the start would give a negative length, huge once cast to unsigned.
    if (now > run_started_) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - run_started_).count();
        since_start = static_cast<std::uint64_t>(ms);
    }
    pace.lock()->feed(delta, since_start);
    mark_ = counter;
}

}  // namespace zev::upload::engine::pace
