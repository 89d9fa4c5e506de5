/*
 * A mutex guards the flag and the count only briefly, so `waiting` can answer while some thread
 * holds the gate.
 */
#include "core/support/gate.hpp"

namespace zev {

void Gate::lock() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    freed_.wait(lock, [&] { return !held_; });
    --waiting_;
    held_ = true;
}

void Gate::unlock() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    freed_.notify_one();
}

std::size_t Gate::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

}  // namespace zev
