#pragma once

// The bodies of the commands that drive the reading of a job's folder:
// `scan` (takes the job slot, runs the scan and answers once, when the run
// has ended), `pause_scan` (asks the running scan to stop after the file in
// hand and keep what it read) and `cancel_scan` (asks the running scan to
// erase what it read or go back to the last finished reading, or cancels a
// paused or interrupted scan at once under the slot). Every answer is a
// record of the command's own type. They block: the command layer runs them
// off its own threads.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/ids.hpp"
#include "desktop/src/scan/run.hpp"
#include "desktop/src/scan/scans.hpp"
#include "wire/types.hpp"

namespace zev::scan {

// What the scan command hands its run besides the slot: the local instants
// of the job's phone passes and the job's code tagging, gathered by the
// caller before the slot is taken.
struct ScanInputs {
    std::vector<std::int64_t> passes;
    std::optional<photo::Tagging> tagging;
};

// What an upload left, as the page is told it.
wire::UploadLeftDto to_wire(const UploadLeft& left);

// Told after every command that may have changed a job's photo rows.
using RowsMayHaveMoved = std::function<void(JobId)>;

// `login`: the signed-in login, none when nobody is signed in; `clock`: the
// run's clock, read at the start and as it goes.
Scanned scan(Scans& scans, const std::optional<std::string>& login, JobId job, Telling& progress,
             const ScanInputs& inputs, const JobRecords& records, const net::Clock& clock,
             const RowsMayHaveMoved& moved = {});

enum class Paused : std::uint8_t { asked, not_scanning, another_jobs };
wire::Paused to_wire(Paused paused);
json::Out write_json(Paused paused);
Paused pause_scan(Scans& scans, JobId job);

struct Canceling {
    enum class Outcome : std::uint8_t {
        asked,
        canceled,
        canceled_and_kept,
        not_scanning,
        another_jobs,
        photos_still_carry_codes,
        an_upload_is_in_progress,
        the_upload_record_will_not_read,
        the_upload_left_work,
        unchanged,
        only_continues,
        could_not_go_back,
        could_not_be_removed,
    };
    Outcome outcome = Outcome::not_scanning;
    UploadLeft left;  // the_upload_left_work only
    friend bool operator==(const Canceling&, const Canceling&) = default;
};
wire::Canceling to_wire(const Canceling& canceling);
json::Out write_json(const Canceling& canceling);

Canceling cancel_scan(Scans& scans, const std::optional<std::string>& login, JobId job,
                      std::optional<UploadLeft> warned, const JobRecords& records, std::int64_t now_ms,
                      const RowsMayHaveMoved& moved = {});

// The fault kept when an upload record that will not read holds a directory.
inline constexpr std::string_view upload_record_fault =
    "the upload record in this job's scan directory will not read, so the directory is kept; "
    "upload::ledger::set_aside releases it";

}  // namespace zev::scan
