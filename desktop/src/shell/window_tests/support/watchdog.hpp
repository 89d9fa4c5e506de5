#pragma once

// A last resort for a window test whose event loop stops turning: after
// `limit` it names the step the test had reached, runs what the test asked
// to run before exiting (to kill helper processes) and ends the process with
// status 1. It keeps watching while the process exits, so a teardown that
// never ends is caught too; a process that ends on its own takes the
// watching thread with it.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zev::testing {

class Watchdog {
public:
    // Lives for the whole process: its thread reads it until the end.
    static Watchdog& start(std::chrono::seconds limit) { return *new Watchdog(limit); }

    void step(std::string name) {
        std::lock_guard lock(lock_);
        step_ = std::move(name);
    }
    // Replaces what runs before the exit; nothing runs when it is empty.
    void before_exit(std::function<void()> act) {
        std::lock_guard lock(lock_);
        before_exit_ = std::move(act);
    }

private:
    explicit Watchdog(std::chrono::seconds limit) {
        std::thread([this, limit] {
            std::this_thread::sleep_for(limit);
            std::lock_guard lock(lock_);
            std::fprintf(stderr, "the test stopped answering after the step \"%s\"\n", step_.c_str());
            std::fflush(stderr);
            if (before_exit_) before_exit_();
            ::_exit(1);
        }).detach();
    }

    std::mutex lock_;
    std::string step_ = "start";
    std::function<void()> before_exit_;
};

}  // namespace zev::testing
