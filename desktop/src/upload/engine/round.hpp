#pragma once

// One round of a job's run: makes the albums the plan still lacks, prepares
// the albums the round was given, starts frames within the run's pace of
// photos in flight, keeps aged listings fresh while frames wait, collects the
// answer of every piece of work it started, and hands back which frames came
// to an end, which are carried to the next round, and the halt that stopped
// the run. Every task runs on a thread of its own; the round itself only does
// bookkeeping between two wake-ups and ends only when nothing it started is
// still running. No work item is lost: each ends in the ended or carried
// list, the checks' read-back list, or a finish or a check's hand-back.
//
// The delivery of one frame, album preparation and the platform reads, and
// the read-back checks belong to the delivery and album planning code,
// reached through `RoundWork`.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "desktop/src/upload/engine/album_tasks.hpp"
#include "desktop/src/upload/engine/rounds.hpp"

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::PhotoId;

// How working one frame came out.
struct FrameOutcome {
    // Nothing left to deliver (no failure), or its tries ran out (did-not-settle).
    struct Finished {
        std::optional<FrameFailure> failure;
    };
    // The run was halted before a delivery.
    struct AlreadyHalted {};
    // Stopped in the middle, to go on in this round.
    struct Paused {};
    struct Raise {
        ledger::Halt halt;
    };
    // Sent; to be read back.
    struct Sent {
        std::string name;
        PhotoId photo;
    };
    // The album's listing is older than `listing_age` and must be read again.
    struct ListAgain {
        AlbumId album;
    };
    // Ended on a wait for a later round.
    struct Ended {
        Wait wait;
    };
    // Anything else: the frame is queued again.
    struct Requeue {};
    std::variant<Finished, AlreadyHalted, Paused, Raise, Sent, ListAgain, Ended, Requeue> value;
};

struct FrameResult {
    FrameOutcome outcome;
    std::uint32_t deliveries = 0;
};

// What a round needs of delivery and album planning.
class RoundWork : public AlbumReads {
public:
    // Works one frame, making at most `tries_left` deliveries; `fresh` when
    // the round starts it from its queue, false when it goes on.
    virtual FrameResult frame(JobRun& run, const WorkItem& item, std::uint32_t tries_left, bool fresh) = 0;
    // Starts the read-back checks that may start now; each reports its result
    // through `done`, from any thread.
    virtual void start_checks(JobRun& run, Checks& checks, const std::function<void(CheckResult)>& done) = 0;
};

// The check results that reached the round's inbox after the round ended,
// taken out (for the close, which hands them to `aside`).
std::vector<CheckResult> checks_reported(Checks& checks);

// One round. Returns only when nothing it started is running.
RoundEnd round(Uploads& engine, JobRun& run, RoundWork& work, std::vector<WorkItem> items, const Need& need,
               Tallies& tallies, Checks& checks);

// The round as the rounds call it.
inline Round round_with(Uploads& engine, RoundWork& work) {
    return
        [&engine, &work](JobRun& run, std::vector<WorkItem> items, const Need& need, Tallies& tallies, Checks& checks) {
            return round(engine, run, work, std::move(items), need, tallies, checks);
        };
}

// Most deliveries of one frame in one round.
inline constexpr std::uint32_t tries_per_round = 16;

}  // namespace zev::upload::engine
