#pragma once

// Waiting in a test for another thread to reach a point: yields until the
// condition holds, within one bound generous enough never to matter but for a
// fault, so a test that goes wrong fails instead of hanging.

#include <chrono>
#include <thread>

namespace zev::testing {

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

}  // namespace zev::testing
