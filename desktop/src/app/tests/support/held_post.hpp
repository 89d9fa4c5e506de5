#pragma once

// The loopback platform holding a photo post until the test lets it go: the
// post is answered 503 once released, and a `Release` lets it go at the
// latest when the test's scope ends, so no platform thread is left waiting.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "provider/tests/support/fake_platform.hpp"

namespace zev::testing {

struct HeldPost {
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool released = false;
    void arrive() {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    // Whether the post has come, within a bound generous enough never to
    // matter but for a fault.
    bool wait_arrived() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(120), [this] { return arrived; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    struct Release {
        std::shared_ptr<HeldPost> held;
        ~Release() { held->release(); }
    };
};

// Scripts the platform to hold its next photo post.
inline std::shared_ptr<HeldPost> hold_next_post(FakePlatform& platform) {
    auto held = std::make_shared<HeldPost>();
    Scripted post;
    post.prefix = "/v4/photos";
    post.method = "POST";
    post.status = 503;
    post.before = [held] { held->arrive(); };
    platform.script(post);
    return held;
}

}  // namespace zev::testing
