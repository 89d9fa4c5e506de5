/*
 * Builds and holds the state behind the jobs list's commands: listing, rosters, keys, scans and
 * upload ledgers, over one session's transport, keychain and clock. Commands reach it by the name
 * `jobs` and ask for bundles of what a download or a finish needs, put together on each call from
 * the shared members. Work that depends on the login goes through `whose`, which asks the sign-in
 * each time.
 */
#include "desktop/src/app/jobs_bodies.hpp"

#include "desktop/src/config/configured.hpp"

namespace zev::app {

using ipc::reach_state;
using ipc::Registry;

std::string configured_relay_base() { return config::configured().service_base; }

JobsService::JobsService(const std::filesystem::path& data_dir, std::shared_ptr<SessionService> s,
                         const PlatformSettings& settings, std::string relay)
    : session(std::move(s)),
      where(jobs::Where::under(data_dir)),
      listing(where, session->transport(), provider::GotPhoto::at(settings.api_base), session->clock()),
      rosters(where, session->transport(), provider::GotPhoto::at(settings.api_base)),
      keys(session->items()),
      sign_in(session->signing_in()),
      relay_sender(session->transport()),
      relay_base(std::move(relay)),
      scans(scan::Scans::make(scan::Where::under(data_dir))),
      tags(
          *scans,
          [this](std::string_view account, JobId job, const photo::TagInputs& inputs) {
              // The callback reads members through `this`, so the service must stay at one
              // address; copying is deleted and `open` builds it on the heap.
              return photo::Tagging::read(where.rosters, account, job, inputs.prefix, inputs.key, caches);
          },
          records) {}

std::shared_ptr<JobsService> JobsService::open(const std::filesystem::path& data_dir,
                                               std::shared_ptr<SessionService> session,
                                               const PlatformSettings& settings, std::string relay_base) {
    return std::shared_ptr<JobsService>(new JobsService(data_dir, std::move(session), settings, std::move(relay_base)));
}

std::optional<std::string> JobsService::whose() {
    auto filed = sign_in.filed_login();
    if (!filed) return std::nullopt;
    return std::move(filed->login);
}

void JobsService::row_may_have_moved(JobId job) {
    const auto login = whose();
    if (!login) return;
    const auto dir = scan_dir::ScanDir::of(where.scans, *login, job);
    // The ledger is found by login and job, so without a directory for that pair there is no
    // notice to give.
    if (!dir) return;
    ledgers.changes().ledger(*ledgers.of(dir->path()));
}

jobs::Afterwards JobsService::afterwards() {
    // Both callbacks go through `this` and read the login and `job_menu` when they run, so a menu
    // setter installed after this call is still the one used.
    return jobs::Afterwards{
        [this](JobId job) { row_may_have_moved(job); },
        [this] { jobs::refresh_job_menu(rosters, listing, whose(), keys, job_menu); },
    };
}

jobs::DownloadNeeds JobsService::download_needs() {
    return jobs::DownloadNeeds{sign_in, tags, keys, jobs::RelayLine{relay_base, relay_sender, session->clock()}};
}

jobs::FinishNeeds JobsService::finish_needs() {
    return jobs::FinishNeeds{*scans, sign_in, keys, ledgers, upload_record, peer_stores, session->clock()};
}

void register_jobs_bodies(Registry& registry) {
    jobs::register_bodies(registry, reach_state<JobsService, jobs::JobsWork>("jobs"));
}

}  // namespace zev::app
