#pragma once

// Waiting in a test for another thread or another process to reach a point:
// looks until the condition holds, within one bound generous enough never to
// matter but for a fault, so a test that goes wrong fails instead of hanging.

#include <algorithm>
#include <chrono>
#include <thread>

namespace zev {

// Yields until `holds()` answers true or `bound` has passed; answers whether
// it came to hold.
template <class Condition>
bool spin_until(Condition&& holds, std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= give_up) return holds();
        std::this_thread::yield();
    }
    return true;
}

// As spin_until, for a condition that is dear to ask (another process, a
// request over the loopback, a program started to look): between looks it
// lets the time grow from a millisecond to at most `longest`, so a quick
// answer is seen at once and a slow one is not crowded by the asking.
template <class Condition>
bool poll_until(Condition&& holds, std::chrono::steady_clock::duration bound = std::chrono::seconds(60),
                std::chrono::milliseconds longest = std::chrono::milliseconds(100)) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    std::chrono::milliseconds gap(1);
    while (!holds()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= give_up) return holds();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(gap, give_up - now));
        gap = std::min(gap * 2, longest);
    }
    return true;
}

}  // namespace zev
