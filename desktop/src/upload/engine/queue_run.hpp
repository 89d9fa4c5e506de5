#pragma once

// The queue run: the signed-in login's upload queue, job after job, until
// nothing more may run (idle), the queue must wait (paused) or it stops.
// One run at a time; a second answers busy at once. The run publishes its
// state in the engine's reading, keeps the machine awake while it runs,
// keeps a job's stop in the job's record and takes each finished job off
// the queue.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/domain/job.hpp"
#include "desktop/src/upload/engine/presses.hpp"

namespace zev::upload::engine {

// How a queue run ended.
struct RunEnd {
    struct Busy {
        friend bool operator==(const Busy&, const Busy&) = default;
    };
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Paused {
        ledger::Pause pause;
        friend bool operator==(const Paused&, const Paused&) = default;
    };
    struct Stopped {
        ledger::QueueStop stop;
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };
    std::variant<Busy, Idle, Paused, Stopped> value;
    friend bool operator==(const RunEnd&, const RunEnd&) = default;
};

// What the run needs of the upload lifecycle's activity: a keep-awake hold
// and the upload's registration, each held until its answer is let go.
class Awake {
public:
    virtual ~Awake() = default;
    virtual std::shared_ptr<void> stay_awake() = 0;
    // None when an update install holds the busy state.
    virtual std::shared_ptr<void> begin_upload() = 0;
};

// What the run needs of the sign-in and of one job's run.
class QueueWork {
public:
    virtual ~QueueWork() = default;
    // The run's token-renewal counter; none when nobody is signed in.
    virtual std::optional<RenewalCount> tokens() = 0;
    // Runs one queued job: how it ended, or a halt it does not settle itself.
    virtual std::expected<JobEnd, ledger::Halt> job(const Queued& entry, const std::string& login,
                                                    const std::vector<Job>& listed) = 0;
};

// The queue's entries.
confirm::queue::DiskResult<std::vector<Queued>> queued(const Uploads& engine, const std::string& login);
// Whether an entry is left once the discarded presses are passed over; no
// when the queue will not read.
bool any_waiting(const Uploads& engine, const std::string& login);

RunEnd run(Uploads& engine, const std::string& login, const std::vector<Job>& listed, QueueWork& work, Awake& awake);

}  // namespace zev::upload::engine
