/*
 * Gives the commit commands one object to work over, drawing login, keys, scans and clock from the
 * shared JobsService. Most of it is closures that ask that service when called, so a later sign-in
 * or key is seen without rebuilding anything.
 */
#include "desktop/src/app/commit_bodies.hpp"

#include <string>

#include "store/peers/phones.hpp"

namespace zev::app {

using ipc::reach_state;
using ipc::Registry;

// The initialisers build on each other in declaration order: `jobs` first, then the keychain
// needs, then `services`, which `asks` is made from. The closures hold raw pointers to this object
// and to the jobs service, which the `jobs` member keeps alive.
CommitService::CommitService(std::shared_ptr<JobsService> j)
    : jobs(std::move(j)),
      keychain_needs([service = jobs.get()] { return service->whose(); }, jobs->session->items()),
      commits(jobs->scans->where()),
      services{jobs->listing,
               jobs->rosters,
               jobs->sign_in.spending(),
               jobs->ledgers,
               jobs->scans->where().scans,
               jobs->tags,
               usage::Pending::of(jobs->where.usage),
               [service = jobs.get()] { return service->whose(); },
               [this] { return keychain_needs.sealing_key(); },
               [service = jobs.get()] { return service->whose(); },
               [this](JobId job) { return phones(job); },
               // The application sets the outbox send once the upload side is up.
               {},
               [service = jobs.get()] { return service->session->clock().wall_ms(); }},
      asks(commit::asks_of(services)) {}

// The constructor is private, which std::make_shared could not call, hence the plain new.
std::shared_ptr<CommitService> CommitService::open(std::shared_ptr<JobsService> jobs) {
    return std::shared_ptr<CommitService>(new CommitService(std::move(jobs)));
}

clock::Phones CommitService::phones(JobId job) {
    const auto key = keychain_needs.device_key();
    if (!key) return clock::Phones{};
    // Journals lie under the device key's root in a folder named by job number, so job 42 reads
    // `<root>/42`.
    return zev::peers::phones::read(jobs->where.journal_root(*key) / std::to_string(job.value), job);
}

commit::PlanAsks CommitService::plan_asks() {
    // These closures capture `this`, so the plan must not outlive the service.
    commit::PlanAsks plan;
    plan.whose = [this] { return jobs->whose(); };
    plan.sealing_key = [this] { return keychain_needs.sealing_key(); };
    plan.phones = [this](JobId j) { return phones(j); };
    plan.running_for = [this](JobId j) { return jobs->scans->running_for(j); };
    return plan;
}

scan::Scans& CommitService::scans() { return *jobs->scans; }

std::optional<std::string> CommitService::whose() { return jobs->whose(); }

void register_commit_bodies(Registry& registry) {
    commit::register_bodies(registry, reach_state<CommitService, commit::CommitWork>("commit"));
}

}  // namespace zev::app
