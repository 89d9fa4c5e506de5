#pragma once

// What this machine keeps of each listed job: whether its names are here,
// whether somebody ended it, how many subjects, when the names were pulled
// and the job ended, the one act its row offers, whether it opens, and
// whether colleagues' journals hold taps for it. Read afresh from disk on
// every reading; nothing here writes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/domain/job.hpp"
#include "core/json/strict.hpp"
#include "store/cache/closing_marker.hpp"
#include "store/retention/listing.hpp"
#include "wire/records.hpp"

namespace zev::jobs {

// Where a job stands on this machine.
enum class Standing : std::uint8_t { unknown, absent, held, held_and_closed, closed_and_empty };
wire::Standing to_wire(Standing standing);
// "unknown", "absent", "held", "held-and-closed", "closed-and-empty".
std::string_view word(Standing standing);

// The two acts that end a job.
enum class CloseControl : std::uint8_t { remove_from_device, done };
// "remove-from-device", "done".
std::string_view word(CloseControl control);

// How many people: counted from what is held, or the studio's estimate.
struct SubjectsCount {
    enum class From : std::uint8_t { counted, estimated };
    From from = From::counted;
    std::uint32_t count = 0;
    friend bool operator==(const SubjectsCount&, const SubjectsCount&) = default;
};

// The one act a job row offers.
struct RowOffer {
    enum class Act : std::uint8_t { download, reopen, finish };
    Act act = Act::download;
    CloseControl control = CloseControl::done;  // only for finish
    static RowOffer download() { return {Act::download, CloseControl::done}; }
    static RowOffer reopen() { return {Act::reopen, CloseControl::done}; }
    static RowOffer finish(CloseControl control) { return {Act::finish, control}; }
    friend bool operator==(const RowOffer&, const RowOffer&) = default;
};
wire::CloseControlDto to_wire(CloseControl control);
wire::RowOffer to_wire(const RowOffer& offer);
// {"act":"download"} | {"act":"reopen"} | {"act":"finish","control":word}
json::Out to_json(const RowOffer& offer);

// One listed job as this machine holds it.
struct JobHolding {
    JobId job;
    Standing state = Standing::unknown;
    std::optional<SubjectsCount> subjects;
    std::optional<std::int64_t> pulled_at_ms;
    std::optional<std::int64_t> closed_at_ms;
    std::optional<CloseControl> closed_by;
    std::optional<RowOffer> offer;
    bool openable = false;
    bool colleagues_taps = false;
    friend bool operator==(const JobHolding&, const JobHolding&) = default;
};
// camelCase: job, state, subjects ({"from","count"} or null), pulledAtMs,
// closedAtMs, closedBy, offer, openable, colleaguesTaps.
wire::JobHolding to_wire(const JobHolding& holding);
json::Out to_json(const JobHolding& holding);

// The reply of a holdings reading.
struct Holdings {
    std::uint32_t reading = 0;
    std::vector<JobHolding> jobs;
    bool could_not_be_read = false;
};
// {"reading","jobs","couldNotBeRead"}
wire::Holdings to_wire(const Holdings& holdings);
json::Out to_json(const Holdings& holdings);

// One job as a walk of the login's rosters folder found it.
struct ScannedJob {
    store::retention::RosterListing listing;
    std::uint64_t work = 0;        // this device's journal work count
    bool colleagues_taps = false;  // a colleague's replica holds taps, or will not read
};

// What one walk of a login's rosters folder found.
struct Scanned {
    std::vector<ScannedJob> jobs;
    bool could_not_be_read = false;
    bool journals_known = false;
};

// The walk: with a journal root, each job's journal facts too; without one,
// work 0 and no colleagues' taps. Blocking.
Scanned scanned(const std::filesystem::path& account_folder, const std::optional<std::filesystem::path>& journal_root);

// The row of one listed job. Pure.
JobHolding holding(const Job& job, const Scanned& scanned);

}  // namespace zev::jobs
