#pragma once

// The loopback platform holding requests until the test lets them go (a
// held photo post is answered 503 once released), and a `Release` lets them
// go at the latest when the test's scope ends, so no platform thread is left
// waiting.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "provider/tests/support/fake_platform.hpp"

namespace zev::app::testing {

// Requests the platform holds until the test lets them go, counting those
// that reached it; a `Release` lets them go at the latest when it goes.
struct Held {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    bool released = false;

    void arrive() {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    // Whether `n` requests have come, within a bound generous enough never
    // to matter but for a fault.
    bool wait_for(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(120), [&] { return arrived >= n; });
    }
    bool wait_arrived() { return wait_for(1); }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    struct Release {
        std::shared_ptr<Held> held;
        ~Release() { held->release(); }
    };
};
using HeldPost = Held;

// Scripts the platform to hold its next photo post.
inline std::shared_ptr<HeldPost> hold_next_post(zev::provider::testing::FakePlatform& platform) {
    auto held = std::make_shared<HeldPost>();
    zev::provider::testing::Scripted post;
    post.prefix = "/v4/photos";
    post.method = "POST";
    post.status = 503;
    post.before = [held] { held->arrive(); };
    platform.script(post);
    return held;
}

}  // namespace zev::app::testing
