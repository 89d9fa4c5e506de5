#pragma once

// The jobs list's commands as the page reaches them: the list itself, what
// this machine holds of each job, the selected row, a job's roster download
// with its progress, and ending and reopening a job. Their state is built once
// at start-up over the session's keychain and transport.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/src/commit/load.hpp"
#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/app/session.hpp"
#include "desktop/src/jobs/download.hpp"
#include "desktop/src/jobs/finish.hpp"
#include "desktop/src/jobs/holdings_commands.hpp"
#include "desktop/src/jobs/listing.hpp"
#include "desktop/src/jobs/rosters.hpp"
#include "desktop/src/scan/run.hpp"
#include "desktop/src/scan/upload_record.hpp"
#include "directory/service/service.hpp"
#include "store/peers/removal.hpp"

namespace zev::ipc {

// Where the relay is reached: the Zev service this build was configured with.
std::string configured_relay_base();

// Service requests over the application's transport; a failed exchange is
// status 0 with no body.
class TransportSender final : public service::Sender {
public:
    explicit TransportSender(const Transport& transport) : transport_(transport) {}
    service::Reply send(const service::Request& request) override;

private:
    const Transport& transport_;
};

// Everything the jobs commands use, held for the life of the process.
class JobsService {
public:
    static std::shared_ptr<JobsService> open(const std::filesystem::path& data_dir,
                                             std::shared_ptr<SessionService> session,
                                             const PlatformSettings& settings, std::string relay_base);

    // The login the commands work on: the one the session is filed under.
    std::optional<std::string> whose();
    // What a download, finish or reopen tells the rest of the application.
    jobs::Afterwards afterwards();
    // Tells the uploads board, through the upload records' change notice,
    // that `job`'s rows may have moved; nothing with nobody signed in.
    void row_may_have_moved(JobId job);

    std::shared_ptr<SessionService> session;
    Where where;
    jobs::Listing listing;
    jobs::Rosters rosters;
    jobs::KeychainKeys keys;
    jobs::SigningInReach sign_in;
    TransportSender relay_sender;
    std::string relay_base;
    std::unique_ptr<scan::Scans> scans;
    scan::JobRecordsOnDisk records;
    commit::StoredTagCaches caches;
    jobs::ScanTagRereads tags;
    upload::ledger::Ledgers ledgers;
    upload::ledger::UploadRecordOnDisk upload_record;
    peers::PeerStoreFiles peer_stores;
    // Sets the Job menu from the selected row's offer; the shell points it at
    // the menu bar before any command runs.
    jobs::ApplyJobMenu job_menu = [](const std::optional<jobs::RowOffer>&) {};

    JobsService(const JobsService&) = delete;
    JobsService& operator=(const JobsService&) = delete;

private:
    JobsService(const std::filesystem::path& data_dir, std::shared_ptr<SessionService> session,
                const PlatformSettings& settings, std::string relay_base);
};

// `jobs`, `restore_jobs`, `refresh_jobs`, `holdings`, `select_job`,
// `download_roster`, `finish_job` and `reopen_job`, reading the
// `JobsService` from the application state.
void add_jobs_bodies(Bodies& bodies);

}  // namespace zev::ipc
