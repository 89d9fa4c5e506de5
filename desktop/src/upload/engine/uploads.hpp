#pragma once

// `Uploads`, the one upload engine of the process: built once at start-up and
// kept until exit. It holds the means to talk to the platform, shares the
// upload record handles, and keeps what the queue run, the job runs, the
// engine's commands and the uploads board share: the queue's `Reading` with
// the running job's progress, the discarded presses, the platform's
// ask-to-wait deadline, the photo bodies in flight, a per-job cache of what a
// survey read from the platform (young for 300 s), and the start timings.
//
// Every change the page should see fires one change signal, the notice of the
// shared `Ledgers`. Every mutex is held for a few statements and never across
// a wait; where two are held together the order is `flying` then
// `job_counts`, and `frames_now` then a run's file-state cache.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/domain/ids.hpp"
#include "desktop/src/jobs/where.hpp"
#include "desktop/src/upload/confirm/sheet.hpp"
#include "desktop/src/upload/engine/failure.hpp"
#include "desktop/src/upload/engine/job_run.hpp"
#include "desktop/src/upload/engine/locked.hpp"
#include "desktop/src/upload/engine/pace.hpp"
#include "desktop/src/upload_record/stop.hpp"
#include "desktop/src/upload/engine/tuning.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"
#include "net/clock.hpp"
#include "net/pace.hpp"
#include "provider/values.hpp"

namespace zev::net {
class Transport;
}  // namespace zev::net
namespace zev::provider {
class GotPhoto;
}  // namespace zev::provider

namespace zev::upload::survey {
// What the platform provided at a survey (storage, job status, albums, album
// pages, passwords); the survey defines it, the engine only keeps it.
struct Provided;
}  // namespace zev::upload::survey

namespace zev::upload::confirm {
// The note the press of Upload leaves for the engine; the press defines it.
struct Pressed;
}  // namespace zev::upload::confirm

namespace zev::upload::engine {

// The queue's state.
struct Queue {
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Running {
        JobId job;
        friend bool operator==(const Running&, const Running&) = default;
    };
    struct Paused {
        ledger::Pause pause;
        friend bool operator==(const Paused&, const Paused&) = default;
    };
    struct Stopped {
        ledger::QueueStop stop;
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };
    std::variant<Idle, Running, Paused, Stopped> value;
    friend bool operator==(const Queue&, const Queue&) = default;
};

// The running job's progress, as the board shows it.
struct Progressing {
    std::vector<std::pair<std::string, FrameFailure>> failed;  // in the order they failed
    std::uint64_t photo_bytes = 0;                             // each photo's bytes handed to the network, counted once
    std::uint32_t filled = 0;                                  // how full the bar is, in millionths; never back
    std::uint32_t in_flight = 0;                               // the pace's n
    std::uint64_t new_in_flight = 0;                           // new-frame tasks in flight
    std::uint64_t sent_bytes = 0;                              // the run's sent-bytes counter
    std::uint64_t rate = 0;                                    // bytes per second over the last two windows
    pace::Steadiness steadiness = pace::Steadiness::unread;
    std::shared_ptr<const std::map<std::string, std::vector<PasswordId>>> people;  // whose each frame is
    std::shared_ptr<const std::set<std::string>> groups;                           // frames sent as group photos
    JobId job;
    std::uint64_t photos = 0;    // frames the upload delivers
    std::uint64_t finished = 0;  // frames taken as far as they go
    // What the job read before its first round: the albums it sends into
    // with their standing, the bytes it had left to send, and the account's
    // storage (none where the storage was not read). All none until planned.
    std::optional<std::vector<confirm::AlbumStanding>> standings;
    std::optional<std::uint64_t> to_send;
    std::optional<provider::Storage> storage;

    static Progressing of(JobId job);
};

// How one job's run ended.
struct Outcome {
    struct Done {
        friend bool operator==(const Done&, const Done&) = default;
    };
    struct LeftToFix {
        std::vector<ledger::ToFix> to_fix;
        friend bool operator==(const LeftToFix&, const LeftToFix&) = default;
    };
    struct WithFailures {
        std::vector<std::pair<std::string, FrameFailure>> unchanged;
        std::vector<std::pair<std::string, FrameFailure>> changed;
        std::vector<ledger::ToFix> to_fix;
        friend bool operator==(const WithFailures&, const WithFailures&) = default;
    };
    struct Stopped {
        ledger::Stopped stopped;
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };
    struct Discarded {
        friend bool operator==(const Discarded&, const Discarded&) = default;
    };
    struct AlreadyEnded {
        friend bool operator==(const AlreadyEnded&, const AlreadyEnded&) = default;
    };
    struct Superseded {
        friend bool operator==(const Superseded&, const Superseded&) = default;
    };
    std::variant<Done, LeftToFix, WithFailures, Stopped, Discarded, AlreadyEnded, Superseded> value;

    // The end a job stop makes: discarded, already ended and superseded as
    // themselves, any other stop with its `Stopped` (already ended when none).
    static Outcome of(ledger::JobStop stop);
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

struct JobEnd {
    Outcome outcome;
    Counts counts;
    friend bool operator==(const JobEnd&, const JobEnd&) = default;
};

// The engine's reading of the queue.
struct Reading {
    Queue queue;
    std::optional<Progressing> progress;  // some while a job runs
    // The latest end of each job this process's queue runs ran, the latest last.
    std::vector<std::pair<JobId, JobEnd>> ended;
    std::set<std::pair<JobId, std::uint32_t>> stopping;  // presses whose Stop waits for the photos in flight

    // Keeps `end` as the job's latest, last in `ended`; an earlier end of the
    // job goes, so the list holds one end per job however often it runs.
    void job_ended(JobId job, JobEnd end);
};

// One photo body being sent now.
struct Flight {
    JobId job;
    std::string frame;
    std::shared_ptr<const std::atomic<std::uint64_t>> progress;  // bytes handed to the network so far
    std::uint64_t size = 0;
};

// A survey's read of the platform, kept for the upload sheet.
struct KeptRead {
    std::string made_for;  // the two texts that say what the read was made for
    std::string with;
    net::Clock::Instant at{};
    std::shared_ptr<const survey::Provided> provided;
};

struct Kept {
    std::map<JobId, KeptRead> reads;
    std::map<JobId, std::uint64_t> forgets;
};

// How an album re-read came out, as the board words it.
enum class Rereading : std::uint8_t { refreshed, ours_changed, others_changed, disagreed, faulted, waited, unsettled };
std::string_view rereading_name(Rereading how);

struct Reread {
    JobId job;
    AlbumId album;
    std::int64_t at_ms = 0;  // since the run started
    Rereading how = Rereading::refreshed;
    friend bool operator==(const Reread&, const Reread&) = default;
};

// A job's press as the press of Upload left it: the press number of its
// confirmed upload and the press's note, stamped on the monotonic clock.
struct PressNote {
    std::optional<std::uint32_t> press;
    std::shared_ptr<const confirm::Pressed> note;
    net::Clock::Instant at{};
};

// The run's token-renewal counter as the engine publishes it.
using RenewalCount = std::shared_ptr<std::atomic<std::int32_t>>;

class Uploads {
public:
    // The survey cache's age: a read at least this old is stale when the age is checked.
    static constexpr std::chrono::seconds kept_for{300};

    Uploads(jobs::Where dirs, net::Transport* transport, const provider::GotPhoto* platform,
            std::shared_ptr<ledger::Ledgers> ledgers, const net::Clock& clock, Tuning tuning = engine::tuning);
    Uploads(const Uploads&) = delete;
    Uploads& operator=(const Uploads&) = delete;

    // Applies a change to the reading, then fires the change signal.
    void note(const std::function<void(Reading&)>& change);
    // `note` with a change of the running job's progress; nothing changes
    // (the signal still fires) when no job is progressing.
    void progress(const std::function<void(Progressing&)>& change);
    // Fires the change signal, and has every wait for the asked-to-wait
    // deadline look again at its run.
    void changed();
    // At quit: every wait for the asked-to-wait deadline ends now, and any
    // begun later ends at once.
    void close_waits();

    bool discarded(JobId job, std::uint32_t press) const;
    std::uint64_t digests_dropped(JobId job) const;
    // The job's kept survey read when it was made for these two texts and,
    // with the age checked, is younger than 300 s at `now` (a read stamped
    // after `now` is young).
    std::optional<std::pair<std::shared_ptr<const survey::Provided>, net::Clock::Instant>> kept(
        JobId job, std::string_view made_for, std::string_view with, net::Clock::Instant now, bool check_age) const;
    // Drops the job's kept read and counts one more forget.
    void forget(JobId job);
    // Keeps a survey read for the job, replacing the earlier one.
    void keep(JobId job, KeptRead read);
    // Once the run's first photo has gone, its start timing (from the run's
    // milestones) replaces the one kept, and the change signal fires;
    // nothing before that.
    void started_at(JobRun& run);
    // Keeps an album re-read among the 12 most recent, the oldest dropped first.
    void reread(Reread reread);

    const jobs::Where dirs;
    net::Transport* const transport;
    const provider::GotPhoto* const platform;
    const std::shared_ptr<ledger::Ledgers> ledgers;
    const net::Clock& clock;
    Locked<Reading> reading;
    std::mutex run_lock;    // held for a whole queue run; only ever tried
    std::mutex queue_lock;  // orders the queue file's changes
    Locked<std::set<std::pair<JobId, std::uint32_t>>> discards;
    Locked<std::set<std::pair<JobId, std::uint32_t>>> stops;
    Locked<std::map<JobId, PressNote>> pressed;
    Watch<std::optional<JobId>> running_job;
    Locked<std::optional<net::Clock::Instant>> wait_until;
    net::Wakeup waits;  // rung by every change, closed at quit
    Locked<RenewalCount> renewals;
    Locked<std::map<std::pair<JobId, std::uint32_t>, std::uint32_t>> attempts;
    Locked<std::map<std::uint64_t, Flight>> flying;
    Locked<std::map<std::pair<JobId, std::string>, std::uint64_t>> job_counts;
    Locked<std::pair<std::optional<std::pair<JobId, std::int64_t>>, std::uint32_t>> fill_mark;
    std::atomic<std::uint64_t> next_flying{0};
    std::atomic<std::uint64_t> sent_total{0};
    Locked<std::map<JobId, std::map<std::string, std::pair<confirm::FileTime, naming::FrameNow>>>> frames_now;
    Locked<std::set<AlbumId>> albums;
    Locked<std::map<JobId, std::uint64_t>> digests_dropped_counts;
    Locked<Kept> kept_reads;
    std::atomic<std::uint64_t> jobs_run{0};
    Locked<std::optional<net::StartTiming>> started;
    Locked<std::deque<Reread>> rereads;
    const Tuning tuning;
};

// While it lives, the engine's renewals slot holds the run's counter.
class ReadRenewals {
public:
    static ReadRenewals of(Locked<RenewalCount>& slot, RenewalCount counter);
    ReadRenewals(ReadRenewals&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
    ReadRenewals(const ReadRenewals&) = delete;
    ReadRenewals& operator=(const ReadRenewals&) = delete;
    ReadRenewals& operator=(ReadRenewals&&) = delete;
    // Empties the slot, whatever another guard put there since.
    ~ReadRenewals();

private:
    explicit ReadRenewals(Locked<RenewalCount>& slot) : slot_(&slot) {}
    Locked<RenewalCount>* slot_;
};

}  // namespace zev::upload::engine
