#pragma once

// What the jobs list's commands work over (`jobs::register_bodies`), built
// once at start-up over the session's keychain and transport.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/src/commit/load.hpp"
#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/app/session.hpp"
#include "desktop/src/jobs/bodies.hpp"
#include "desktop/src/jobs/download.hpp"
#include "desktop/src/jobs/finish.hpp"
#include "desktop/src/jobs/holdings_commands.hpp"
#include "desktop/src/jobs/listing.hpp"
#include "desktop/src/jobs/rosters.hpp"
#include "desktop/src/scan/run.hpp"
#include "desktop/src/scan/upload_record.hpp"
#include "directory/service/transport_sender.hpp"
#include "store/peers/removal.hpp"

namespace zev::app {

// Where the relay is reached: the Zev service this build was configured with.
std::string configured_relay_base();

// Everything the jobs commands use, held for the life of the process.
class JobsService final : public jobs::JobsWork {
public:
    static std::shared_ptr<JobsService> open(const std::filesystem::path& data_dir,
                                             std::shared_ptr<SessionService> session, const PlatformSettings& settings,
                                             std::string relay_base);

    // The login the commands work on: the one the session is filed under.
    std::optional<std::string> whose() override;
    // What a download, finish or reopen tells the rest of the application.
    jobs::Afterwards afterwards() override;
    // Tells the uploads board, through the upload records' change notice,
    // that `job`'s rows may have moved; nothing with nobody signed in.
    void row_may_have_moved(JobId job);

    std::shared_ptr<SessionService> session;
    jobs::Where where;
    jobs::Listing listing;
    jobs::Rosters rosters;
    jobs::KeychainKeys keys;
    jobs::SessionSignIn sign_in;
    service::TransportSender relay_sender;
    std::string relay_base;
    std::unique_ptr<scan::Scans> scans;
    scan::JobRecordsOnDisk records;
    commit::StoredTagCaches caches;
    jobs::ScanTagRereads tags;
    upload::ledger::Ledgers ledgers;
    scan::UploadRecordOnDisk upload_record;
    peers::PeerStoreFiles peer_stores;
    // Sets the Job menu from the selected row's offer; the shell points it at
    // the menu bar before any command runs.
    jobs::ApplyJobMenu job_menu = [](const std::optional<jobs::RowOffer>&) {};

    jobs::Listing& held_listing() override { return listing; }
    jobs::Rosters& held_rosters() override { return rosters; }
    jobs::MachineKeys& machine_keys() override { return keys; }
    jobs::SignIn& signing_in() override { return sign_in; }
    const jobs::ApplyJobMenu& apply_job_menu() override { return job_menu; }
    jobs::DownloadNeeds download_needs() override;
    jobs::FinishNeeds finish_needs() override;

    JobsService(const JobsService&) = delete;
    JobsService& operator=(const JobsService&) = delete;

private:
    JobsService(const std::filesystem::path& data_dir, std::shared_ptr<SessionService> session,
                const PlatformSettings& settings, std::string relay_base);
};

// The jobs list's commands over the `JobsService` in the application state.
void register_jobs_bodies(ipc::Registry& registry);

}  // namespace zev::app
