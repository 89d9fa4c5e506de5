#pragma once

// One queued job's run, from its confirmed upload to its end: builds the
// job's run state, checks that the record still expects this press, looks
// at storage, the job's status and its albums (taking what the press's
// survey read when it is fresh), plans, makes the missing albums, hands the
// frames to the rounds and turns the way they ended into the job's end. A
// normal end stages the job's usage report.
//
// What talks to the platform or plans albums belongs to the survey and
// album planning code, reached through `JobWork`.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/job.hpp"
#include "desktop/src/upload/engine/presses.hpp"
#include "desktop/src/upload/engine/rounds.hpp"
#include "desktop/src/usage/outbox.hpp"

namespace zev::upload::engine {

// The account's free storage (none when it is unlimited), and the storage
// as the platform answered it (none where it was not read).
struct Room {
    std::optional<std::uint64_t> free;
    std::optional<provider::Storage> storage;
};

// What planning the job came to: the bytes the job still has to send, the
// albums for everyone a person's photo would go into (by name), and the
// albums the job sends into with their standing.
struct Planned {
    std::uint64_t to_send = 0;
    std::vector<std::string> into_everyone;
    std::vector<confirm::AlbumStanding> standings;
};

class JobWork {
public:
    virtual ~JobWork() = default;
    // The job's confirmed upload as kept in its scan directory.
    virtual confirm::queue::DiskResult<std::optional<upload::confirm::Prepared>> kept(const scan_dir::ScanDir& dir) = 0;
    // What the run is built with (its clock, session, tokens, code cutter).
    virtual JobRun::Setup setup() = 0;
    // Whether a press note was made under this login and the sign-in's current session.
    virtual bool current(const upload::confirm::Pressed& note, const std::string& login) = 0;
    // The account's storage and the job's status: as the survey of the press
    // `survey` read them when given (the press is fresh), else read from the
    // platform.
    virtual std::expected<Room, ledger::Halt> storage_and_status(JobRun& run,
                                                                 const upload::confirm::Pressed* survey) = 0;
    // The job's albums, their names and listings: as the survey of the press
    // `survey` read them when given (its reading is young enough), else read.
    virtual std::optional<ledger::Halt> albums(JobRun& run, const upload::confirm::Pressed* survey) = 0;
    // The albums the job sends into with their standing, and the frames to send.
    virtual std::expected<Planned, ledger::Halt> plan(JobRun& run) = 0;
    // Makes the albums the plan still lacks.
    virtual std::optional<ledger::Halt> make_albums(JobRun& run) = 0;
    virtual RoundsWork& rounds_work() = 0;
    virtual Round round() = 0;
    // The run is about to end: the work lets go of it, waiting for any task
    // it still runs for the run (a check may still be reading after a halt).
    virtual void release(JobRun& run) { (void)run; }
};

// The press note is used while at most this old.
inline constexpr std::chrono::seconds note_young{60};

// The album scheme a usage report names for the group-photo field names:
// none, "Group", "Teacher", or "Group" then "Teacher"; none for any other list.
std::optional<usage::AlbumScheme> album_scheme(const std::vector<std::string>& fields);

// Stages the job's usage report; answers whether it was kept. A report not
// made or not kept is said on `err`.
bool stage_usage(const usage::Pending& outbox, const upload::confirm::Prepared& confirmed, JobId job,
                 const ledger::Record& record, std::int64_t at_ms, std::ostream& err);

// Runs one queued job. Answers how it ended, or a halt the queue run settles
// (a queue stop, a pause, an album or a password gone).
std::expected<JobEnd, ledger::Halt> job(Uploads& engine, const Queued& entry, const std::string& login,
                                        const std::vector<Job>& listed, JobWork& work, const usage::Pending& outbox,
                                        std::ostream& err);

}  // namespace zev::upload::engine
