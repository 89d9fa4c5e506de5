#pragma once

// The launch's own work, beside the windows: the roster key's mint on a
// thread of its own, and the launch task (the retention pass, then the
// uploads board and the queue's launch run). What each comes to goes into
// `LaunchReadings` for the diagnostics report.
//
// A keychain that never answers (a keyring waiting on an unlock prompt)
// keeps only this work waiting: the mint thread is left to itself, and the
// launch task's read of the key gives up when the application quits.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "desktop/src/app/jobs_bodies.hpp"
#include "desktop/src/app/session.hpp"
#include "desktop/src/app/update_bodies.hpp"
#include "core/sealed/envelope.hpp"
#include "net/clock.hpp"
#include "session/keychain/items.hpp"
#include "store/retention/pass.hpp"

namespace zev::shell {

// Starts the mint thread; false when no thread could be started.
bool start_roster_mint(std::shared_ptr<app::SessionService> session, std::shared_ptr<app::LaunchReadings> readings);

// The launch task, run once on the worker pool.
class LaunchTask {
public:
    // `clock` gives the pass its instant; it outlives the task (the jobs
    // service's session holds it).
    LaunchTask(std::shared_ptr<app::JobsService> jobs, std::shared_ptr<app::LaunchReadings> readings,
               const net::Clock& clock)
        : jobs_(std::move(jobs)), readings_(std::move(readings)), clock_(clock) {}

    // The retention pass, its status put into the readings, then `then`
    // (the board read and the queue's run). Blocking.
    void run(const std::function<void()>& then);
    // Ends the waits of a running task (the key read, the slot's retries);
    // a key read given up on is "did-not-finish" and nothing is swept.
    void stop();

private:
    store::retention::PassStatus retention_pass();
    // Waits `d` unless stopped first; false once stopped.
    bool rest(std::chrono::milliseconds d);

    std::shared_ptr<app::JobsService> jobs_;
    std::shared_ptr<app::LaunchReadings> readings_;
    const net::Clock& clock_;
    // Shared with the key's reading thread, which may outlive the task.
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        bool stopped = false;
        std::optional<keychain::KeychainResult<sealed::SealingKey>> key;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// The pass a failed sweep task stands for: every count zero, every
// could-not-be-read mark set.
store::retention::Pass unreadable_pass();

}  // namespace zev::shell
