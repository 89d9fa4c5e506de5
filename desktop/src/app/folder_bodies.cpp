/*
 * Answers what the scan and photo-hiding commands ask about a job by forwarding to the shared
 * `JobsService`, and gathers a scan's inputs from the phones' journals and the login's rosters.
 */
#include "desktop/src/app/folder_bodies.hpp"

#include "desktop/src/app/job_work_bodies.hpp"
#include "desktop/src/decisions/bodies.hpp"
#include "desktop/src/scan/bodies.hpp"

namespace zev::app {

using ipc::reach_state;
using ipc::Registry;

scan::Scans& JobWorkService::job_scans() { return *jobs->scans; }

const scan::JobRecords& JobWorkService::job_records() { return jobs->records; }

std::optional<std::string> JobWorkService::whose() { return jobs->whose(); }

// The callback holds its own share of the jobs' state, so it stays usable after this service is
// gone.
scan::RowsMayHaveMoved JobWorkService::rows_may_have_moved() {
    return [jobs = jobs](JobId job) { jobs->row_may_have_moved(job); };
}

scan::ScanInputs JobWorkService::scan_inputs(const std::string& login, JobId job) {
    scan::ScanInputs inputs;
    const clock::Phones held = phones(job);
    for (const clock::Pass& pass : held.passes) inputs.passes.push_back(pass.local_ms());
    const photo::TagInputs tags = tag_inputs(login, job);
    // Reads through the same caches as the tag rereads in `JobsService`, so both work from one
    // set.
    inputs.tagging = photo::Tagging::read(jobs->where.rosters, login, job, tags.prefix, tags.key, jobs->caches);
    return inputs;
}

void register_folder_bodies(Registry& registry) {
    const auto reach = reach_state<JobWorkService, scan::ScanWork>("job_work");
    scan::register_bodies(registry, reach);
    decisions::register_hiding_bodies(registry, reach);
}

}  // namespace zev::app
