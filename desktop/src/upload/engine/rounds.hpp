#pragma once

// One job's rounds: from the first round to the ended event. The rounds
// repeat rounds over the frames still to be worked on, nap between them when
// asked to or when rounds stop moving (2, 4, 8, 16, 32, then 60 s; more than 8
// stalled rounds in a row stop the queue as unreachable), close each pass,
// which decides whether the job is done, and end the job in the upload record.
// An album gone is recovered from twice in one call, a password gone once.
//
// The work of a round that talks to the platform (delivering frames, closing
// a pass, reading and making albums, reading passwords) belongs to the
// delivery and album planning code; the rounds reach it through `RoundsWork`.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/src/upload/engine/tallies.hpp"
#include "provider/values.hpp"

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::PasswordId;

// What a frame that ended a round waits for before a later round takes it up.
struct Wait {
    // Its album must be listed again: with two agreeing reads (`agreed`), and
    // `lost` when it comes from a lost answer the platform may have kept.
    struct Listing {
        AlbumId album;
        bool agreed = false;
        bool lost = false;
        friend bool operator==(const Listing&, const Listing&) = default;
    };
    // It waits on the album; nothing moved for it.
    struct Waited {
        AlbumId album;
        friend bool operator==(const Waited&, const Waited&) = default;
    };
    // Its album must be prepared again.
    struct Album {
        AlbumId album;
        friend bool operator==(const Album&, const Album&) = default;
    };
    struct Nothing {
        friend bool operator==(const Nothing&, const Nothing&) = default;
    };
    std::variant<Listing, Waited, Album, Nothing> value;
    friend bool operator==(const Wait&, const Wait&) = default;
};

// What the next round must prepare first: albums with the flag passed on to
// preparing them, whether to nap `between_rounds` first, and whether a frame
// ended waiting.
struct Need {
    std::map<AlbumId, bool> albums;
    bool nap = false;
    bool waited = false;
    void add(const Wait& wait);
};

// What one round hands back.
struct RoundEnd {
    std::vector<std::pair<WorkItem, Wait>> ended;
    std::vector<WorkItem> carried;
    std::optional<ledger::Halt> halt;
    bool moved = false;
};

// How closing a pass came out.
struct Close {
    struct Done {};
    struct Halted {
        ledger::Halt halt;
    };
    struct Again {
        std::vector<WorkItem> items;
        std::set<AlbumId> albums;
    };
    std::variant<Done, Halted, Again> value;
};

// What a run's rounds need of the delivery and album planning code.
class RoundsWork {
public:
    virtual ~RoundsWork() = default;
    // None while the sign-in still holds a token of the run's login, else the signed-out pause.
    virtual std::optional<ledger::Halt> still_spending(JobRun& run) = 0;
    // Closes one pass (reading the record again first).
    virtual Close close(JobRun& run, Tallies& tallies, Checks& checks) = 0;
    // Lists the job's albums on the platform and settles the plan's albums against them.
    virtual std::optional<ledger::Halt> albums_again(JobRun& run) = 0;
    // The job's passwords as the platform lists them.
    virtual std::expected<provider::JobPasswords, ledger::Halt> passwords(JobRun& run, PasswordId password) = 0;
};

// One round over the work items, given what to prepare first.
using Round = std::function<RoundEnd(JobRun& run, std::vector<WorkItem> items, const Need& need, Tallies& tallies,
                                     Checks& checks)>;

// How the rounds ended without a halt: the failed frames in the order they
// failed, and what writing the ended event came to.
struct RoundsDone {
    std::vector<std::pair<std::string, FrameFailure>> failed;
    ledger::Ending ending = ledger::Ending::ended;
};

// The halt a delivery must stop for now: the stop flag, a discarded press,
// else the halt the run holds.
std::optional<ledger::Halt> interruption(const Uploads& engine, JobRun& run);
// Sleeps the duration on the run's clock, or less with the stop flag's (or
// quitting's) halt, a discarded press's, or the signed-out halt once the
// run's login holds no session: each ring of the engine's waits has it look
// again. The run's halt slot is not looked at.
std::optional<ledger::Halt> nap(const Uploads& engine, JobRun& run, std::chrono::milliseconds duration);
// Whether this queue run's press was discarded.
bool discarded_run(const Uploads& engine, const JobRun& run);

// Recovery counters of one call of the rounds.
struct Recoveries {
    std::uint32_t albums = 0;
    std::uint32_t passwords = 0;
};

// Tries once more on the platform after an album or a password gone; any
// other halt is answered unchanged.
std::optional<ledger::Halt> recover(Uploads& engine, JobRun& run, RoundsWork& work, ledger::Halt halt, Tallies& tallies,
                                    Need& need, std::vector<WorkItem>& todo, Recoveries& recoveries);

// Writes the ended event: the ending, or a halt.
std::expected<ledger::Ending, ledger::Halt> end(Uploads& engine, JobRun& run, const Tallies& tallies,
                                                std::uint32_t run_number);

std::expected<RoundsDone, ledger::Halt> rounds(Uploads& engine, JobRun& run, std::uint32_t run_number, RoundsWork& work,
                                               const Round& round);

}  // namespace zev::upload::engine
