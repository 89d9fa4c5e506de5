#pragma once

// A last resort for a window test whose event loop stops turning: unless the
// test has finished within `limit`, it names the step the test had reached,
// runs what the test asked to run before exiting (to kill helper processes)
// and ends the process with status 1. It is a local of the test, made first:
// what the test tears down after its body is still watched, and the watch
// ends the moment the watchdog itself goes (or `finished()` is called), so
// the limit is only a bound and no thread outlives the test.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zev::shell::testing {

class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit) : watching_([this, limit] { watch(limit); }) {}
    ~Watchdog() {
        finished();
        watching_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void step(std::string name) {
        std::lock_guard lock(lock_);
        step_ = std::move(name);
    }
    // Replaces what runs before the exit; nothing runs when it is empty.
    void before_exit(std::function<void()> act) {
        std::lock_guard lock(lock_);
        before_exit_ = std::move(act);
    }
    // The test is over: the watch ends now.
    void finished() {
        {
            std::lock_guard lock(lock_);
            finished_ = true;
        }
        woken_.notify_all();
    }

private:
    void watch(std::chrono::seconds limit) {
        std::unique_lock lock(lock_);
        if (woken_.wait_for(lock, limit, [this] { return finished_; })) return;
        std::fprintf(stderr, "the test stopped answering after the step \"%s\"\n", step_.c_str());
        std::fflush(stderr);
        if (before_exit_) before_exit_();
        ::_exit(1);
    }

    std::mutex lock_;
    std::condition_variable woken_;
    bool finished_ = false;
    std::string step_ = "start";
    std::function<void()> before_exit_;
    // Last, so that all the above is made before the watch starts.
    std::thread watching_;
};

}  // namespace zev::shell::testing
