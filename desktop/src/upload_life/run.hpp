#pragma once

// The queue run task, the page's *Try Again* and what signing out does to
// the queue. The engine is reached through `QueueEngine`, the few things a
// run needs of it, so the task runs against a fake in tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/json/strict.hpp"
#include "desktop/src/ipc/runtime.hpp"
#include "desktop/src/upload_life/runs.hpp"

namespace zev::upload::life {

class QueueEngine {
public:
    virtual ~QueueEngine() = default;
    // The engine's running total of progress; a run made progress when it grew.
    virtual std::uint64_t progress_total() = 0;
    // The signed-in login, or none.
    virtual std::optional<std::string> whose() = 0;
    // Reads the held jobs list and runs the login's queue job by job.
    virtual RunOutcome run(const std::string& login) = 0;
    // Sends the staged usage reports and waits for them.
    virtual void send_usage() = 0;
    // Under the engine's reading lock: unless a run is going, the queue
    // reads as paused because nobody is signed in (a stopped reading and
    // its reason are dropped).
    virtual void pause_signed_out() = 0;
    // Fires the engine's change signal, so the page is told.
    virtual void changed() = 0;
    // Forgets the logins remembered for other accounts' queues.
    virtual void forget_logins() = 0;
};

using MonotonicClock = std::function<Instant()>;

// What the run tasks share: one per process.
struct Lifecycle {
    std::shared_ptr<Runs> runs;
    std::shared_ptr<QueueEngine> engine;
    MonotonicClock clock;
    ipc::Runtime* runtime = nullptr;
};

// The body of one run task: asks `Runs`, runs the queue, sends the usage
// reports, tells `Runs` how it ended and runs again while an owed occasion
// is granted. Answers how many runs it made.
std::uint32_t run_task(Runs& runs, QueueEngine& engine, const MonotonicClock& clock, Occasion occasion);

// Callable from any thread; returns at once. The run task goes on the
// runtime and `Runs` decides inside it whether anything runs.
void run_uploads(const Lifecycle& life, Occasion occasion);

// The command behind *Try Again*: asks for a run as a press does and
// answers null at once, whether or not a run starts.
json::Out retry_uploads(const Lifecycle& life);

// Signing out: the queue reads paused (unless a run is going), the page is
// told, `Runs` forgets its stop, and other logins' queues are forgotten.
void uploads_signed_out(const Lifecycle& life);

}  // namespace zev::upload::life
