#pragma once

// An at-most-one-holder lock that counts the callers waiting for it; a
// BasicLockable, so `std::unique_lock` and `std::lock_guard` take it.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace zev {

class Gate {
public:
    void lock();
    void unlock();
    // How many callers wait in `lock` now.
    std::size_t waiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    bool held_ = false;
    std::size_t waiting_ = 0;
};

}  // namespace zev
