#pragma once

// Ending a job on this machine and putting it back. Ending writes the
// closing marker first (it is what records that somebody ended the job) and
// only then erases the sealed names, the peer store and what the scan
// directory can make again. It refuses, destroying nothing, while anything
// that could still write those files runs, while the job's upload record
// cannot vouch that nothing unannounced is lost, and when the pressed control
// no longer matches the job. Reopening removes the marker.

#include <cstdint>
#include <optional>
#include <variant>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "desktop/src/jobs/download.hpp"
#include "desktop/src/jobs/holdings.hpp"
#include "desktop/src/jobs/rosters.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"
#include "store/retention/neighbours.hpp"

namespace zev::jobs {

using upload::ledger::UploadLeftDto;

// The reply of `finish_job`.
struct Finished {
    struct Removed {};
    struct SubjectsStayForNow {};
    struct Stale {
        CloseControl now = CloseControl::done;
    };
    struct EndedButHolding {};
    struct CouldNotEndIt {};
    struct ADownloadIsRunning {};
    struct AScanIsRunning {};
    struct AnUploadIsInProgress {};
    struct TheUploadRecordWillNotRead {};
    struct TheUploadLeftWork {
        UploadLeftDto left;
    };
    std::variant<Removed, SubjectsStayForNow, Stale, EndedButHolding, CouldNotEndIt, ADownloadIsRunning, AScanIsRunning,
                 AnUploadIsInProgress, TheUploadRecordWillNotRead, TheUploadLeftWork>
        value;
};
// {"outcome":"removed"}, {"outcome":"stale","detail":{"now":"done"}},
// {"outcome":"the-upload-left-work","detail":{"toFix":2,"failed":1}}, ...
wire::Finished to_wire(const Finished& finished);
json::Out to_json(const Finished& finished);

// The reply of `reopen_job`: "put-back" or "could-not".
enum class Reopened : std::uint8_t { put_back, could_not };
std::string_view word(Reopened reopened);

// The diagnostics note a finish leaves when the upload record will not read.
inline constexpr std::string_view unreadable_record_note =
    "the upload record in this job's scan directory will not read, so the directory is kept; "
    "upload::ledger::set_aside releases it";

// What ending a job reaches beyond `Rosters`.
struct FinishNeeds {
    scan::Scans& scans;
    SignIn& sign_in;
    MachineKeys& keys;
    upload::ledger::Ledgers& ledgers;
    const scan::UploadRecord& upload_record;
    const store::retention::PeerStores& peer_stores;
    const net::Clock& clock;
};

// Ends the job in the pressed act. The refusal order is fixed: slot held, no
// sealing key, a download running, no filed login, the upload record, then
// the roster close. `warned` is what the page last told the operator the
// job's upload left (none on a first press).
Finished finish_job(Rosters& rosters, FinishNeeds& needs, JobId job, CloseControl control,
                    std::optional<UploadLeftDto> warned, const Afterwards& afterwards);

// Removes the job's closing marker; touches nothing else.
Reopened reopen_job(Rosters& rosters, SignIn& sign_in, JobId job, const Afterwards& afterwards);

}  // namespace zev::jobs
