#pragma once

// The jobs list's commands as the page reaches them: `jobs`, `restore_jobs`,
// `refresh_jobs` (the list itself), `holdings` (what this machine holds of
// each job), `select_job` (the selected row), `download_roster` (a job's
// roster download, steps over the call's progress channel), `finish_job` and
// `reopen_job` (ending and reopening a job).

#include <optional>
#include <string>

#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/jobs/download.hpp"
#include "desktop/src/jobs/finish.hpp"
#include "desktop/src/jobs/holdings_commands.hpp"
#include "desktop/src/jobs/listing.hpp"
#include "desktop/src/jobs/rosters.hpp"

namespace zev::jobs {

// What the commands work over, kept by the application for the life of the
// process.
class JobsWork {
public:
    virtual ~JobsWork() = default;
    virtual Listing& held_listing() = 0;
    virtual Rosters& held_rosters() = 0;
    virtual MachineKeys& machine_keys() = 0;
    virtual SignIn& signing_in() = 0;
    // The login the commands work on.
    virtual std::optional<std::string> whose() = 0;
    // What a download, finish or reopen tells the rest of the application.
    virtual Afterwards afterwards() = 0;
    // Sets the Job menu from the selected row's offer.
    virtual const ApplyJobMenu& apply_job_menu() = 0;
    virtual DownloadNeeds download_needs() = 0;
    virtual FinishNeeds finish_needs() = 0;
};

void register_bodies(ipc::Registry& registry, ipc::Reach<JobsWork> reach);

}  // namespace zev::jobs
