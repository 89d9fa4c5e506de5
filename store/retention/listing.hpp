#pragma once

// What this machine holds of every job of one account folder of the rosters
// directory: which of the job's files stand, what the roster's preamble says,
// whether the job was ended and whether any file still holds its names. Only
// reads: takes no lock, changes nothing and never opens a sealed body.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/retention/sweep_plan.hpp"
#include "store/cache/closing_marker.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/journal/operations.hpp"

namespace zev::store::retention {

using cache::roster_cache::ClosingMarker;
using cache::roster_cache::RosterCacheFault;
using store::journal::JournalProbe;

// Which of a job's files a name of the account folder is.
enum class FilePart : std::uint8_t { roster, roster_temporary, closing_marker, annex, codes };

struct NamedPart {
    JobId job;
    FilePart part;
    friend bool operator==(const NamedPart&, const NamedPart&) = default;
};

// Reads "<job>.roster<suffix>": the job is the text before the first
// ".roster" (an optional sign, then decimal digits within the signed 64-bit
// range); the suffix must be empty (roster), begin with ".writing" (roster
// temporary), be ".closing", ".annex" or ".codes", or one of the last two
// followed by ".writing..." (their temporaries). Anything else (the lock, the
// erase counter, the marker's temporary, the refresh-held marker...) is not
// a part.
std::optional<NamedPart> job_and_part(std::string_view name);

// What the folder holds of one job. An annex or codes temporary sets the
// annex or codes flag; of several roster temporaries the byte-wise smallest
// name is kept (".writing.10" before ".writing.2").
struct JobFiles {
    std::optional<std::string> temporary;
    bool roster = false;
    bool closing = false;
    bool annex = false;
    bool codes = false;
};

using ListingState = zev::sweep::ListingState;

// One job of the listing.
struct RosterListing {
    std::optional<std::int64_t> roster_pulled_at_ms;  // the roster's preamble parsed
    std::optional<std::int64_t> pulled_at_ms;         // the roster's, else its temporary's
    std::optional<std::uint32_t> subjects;            // present exactly with roster_pulled_at_ms
    std::optional<ClosingMarker> closing;             // the marker as read back
    JobId job;
    bool holds_names = false;  // roster, temporary, annex or codes listed
    ListingState state = ListingState::no_roster;
    friend bool operator==(const RosterListing&, const RosterListing&) = default;

    // The fields the retention plan decides on.
    zev::sweep::ListedJob listed() const;
};

// Every job with a file part in the folder, by job id ascending. A missing
// folder is an empty listing; a folder or entry that will not list is
// `could_not_be_read` with the error's text. A roster or temporary that
// cannot be read (other than vanished) makes only that job `unreadable`.
std::expected<std::vector<RosterListing>, RosterCacheFault> scan(const std::filesystem::path& account_folder);

// 0 when no colleague's journal in the job's peers store holds work, 1 when
// one holds an event of a work kind (anything but clock_sync, coverage and
// subject_flag) recorded by that colleague's own device, 2 when none was
// found but the store or a colleague's journal would not read or is torn.
std::uint8_t peer_work(const std::filesystem::path& job_directory);

// One job as this device holds it.
struct DeviceHolding {
    RosterListing listing;
    JournalProbe journal;    // this device's journal of the job
    std::uint8_t peers = 0;  // `peer_work` of the job's journal directory
};

// The journal directory of a job under a journal root: the root joined with
// the job id in decimal.
std::filesystem::path journal_directory(const std::filesystem::path& journal_root, JobId job);

// `scan`, each job with its journal summary and peers-store reading.
std::expected<std::vector<DeviceHolding>, RosterCacheFault> scan_device(const std::filesystem::path& account_folder,
                                                                        const std::filesystem::path& journal_root);

}  // namespace zev::store::retention
