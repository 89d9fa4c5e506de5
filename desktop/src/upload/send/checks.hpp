#pragma once
// Checking one access code of a job's run against the platform: the photos
// the upload record believes filed under the code must be exactly the photos
// the platform lists under it. A frame whose filing disagrees is marked
// read-back due in the upload record ("read-back-due"), so that a later
// read-back settles what the platform holds; "mismatch" says whether the
// disagreement is news (neither listed to fix already nor a filing this run
// gave up as failed).
//
// Frames the round works on while the code is read, or that changed under
// the check, are skipped; a check that skipped one still writes what it
// found but leaves the code unchecked, so a later close checks it again.
#include <optional>
#include <set>
#include <vector>
#include "desktop/src/upload/engine/job_run.hpp"
#include "desktop/src/upload/albums/passwords.hpp"
namespace zev::upload::send {

using ::zev::provider::PasswordId;
// Checks `password`: reads its filing list (starting from the number of
// distinct photos its frames hold on the platform), stores it in `cache`,
// compares, appends one "read-back-due" per disagreeing frame, and records
// the code as checked when no frame was skipped. A list that cannot be read
// whole changes nothing. A gone code the upload does not plan counts as an
// empty list; a planned one is the halt.
std::optional<ledger::Halt> check(engine::JobRun& run, albums::PlatformReads& reads, albums::FilingCache& cache,
                                  PasswordId password);
// The codes a pass of the round's close sends to be checked, in ascending
// order: the codes the plan files under and those the record says the plan's
// frames are filed under, leaving out codes already queued or given up this
// round, codes none of whose frames holds a photo, and codes whose frames
// stand as they did at the code's last complete check.
std::vector<PasswordId> codes_to_check(engine::JobRun& run, const std::set<PasswordId>& queued,
                                       const std::set<PasswordId>& given_up);

}  // namespace zev::upload::send
