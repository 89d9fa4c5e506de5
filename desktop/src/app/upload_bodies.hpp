#pragma once

// The upload commands the uploads view and the upload sheet reach: the
// uploads view (`uploads`), the sheet's survey with its progress and its
// Cancel (`survey_upload`, `stop_upload_survey`), the press (`upload_job`),
// and the rows' own presses (`stop_upload`, `mark_fix_done`,
// `mark_fixes_done`, `clear_uploads`).
// Their state is built once at start-up over the application's upload side
// (`UploadService`): its one engine, board, other logins' queues and the
// queue's runs; the sheet adds the survey stops and the plan's preparation.

#include <memory>
#include <optional>
#include <string>

#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/app/jobs_bodies.hpp"
#include "desktop/src/app/uploads_service.hpp"
#include "desktop/src/upload/board/board.hpp"
#include "desktop/src/upload/board/elsewhere.hpp"
#include "desktop/src/commit/load.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/upload/confirm/prepare_step.hpp"
#include "desktop/src/upload/confirm/read.hpp"
#include "desktop/src/upload/engine/uploads.hpp"
#include "desktop/src/upload/survey/needs.hpp"
#include "desktop/src/upload/survey/stops.hpp"
#include "desktop/src/upload/survey/survey.hpp"
#include "net/clock.hpp"
#include "provider/gotphoto.hpp"

namespace zev::app {

class UploadSheet {
public:
    static std::shared_ptr<UploadSheet> open(std::shared_ptr<UploadService> uploads);

    std::shared_ptr<UploadService> uploads;
    std::shared_ptr<JobsService> jobs;
    net::SystemClock clock;
    provider::GotPhoto& platform;
    std::shared_ptr<upload::engine::Uploads> engine;
    upload::board::Board& board;
    upload::board::Elsewhere& elsewhere;
    upload::board::Logins& logins;
    upload::survey::SurveyStops stops;
    upload::survey::Unremembered unremembered;
    upload::confirm::SignedIn& signed_in;
    commit::Commits commits;
    // The photos' write ledger: a survey's runs know a photo whose codes were
    // written since its scan by it, as the upload's own runs do.
    scan::LedgerRowsOnDisk write_ledger;
    roster::Upload rules;  // the platform's naming rules
    // The plan prepared under every offered scheme (`prepare_survey` over
    // the commit's reading of the job) and the album standings of one scheme
    // (the album planning's). The survey runs only while both are given.
    std::function<std::variant<upload::confirm::Survey, upload::confirm::NotReady>(
        JobId job, const std::string& login, const provider::JobPasswords& passwords, bool asked)>
        prepare;
    upload::survey::StandingOf standing_of;
    // Asks the queue run to run; until one is given a press still writes
    // the queue and answers.
    std::function<void()> run_uploads;

    // What the preparation of the plan reads.
    upload::confirm::PrepareNeeds prepare_needs();
    // What the sheet's read over the engine is built from.
    upload::survey::EngineSetup engine_setup();
    // An account's typed login off the keychain's account list.
    std::optional<std::string> typed_login(const std::string& account);

    UploadSheet(const UploadSheet&) = delete;
    UploadSheet& operator=(const UploadSheet&) = delete;

private:
    explicit UploadSheet(std::shared_ptr<UploadService> uploads);
};

// `uploads`, `survey_upload`, `stop_upload_survey` and `upload_job`, reading the
// `UploadSheet` from the application state.
void register_upload_sheet_bodies(ipc::Registry& registry);

// `stop_upload`, `mark_fix_done`, `mark_fixes_done` and `clear_uploads`,
// reading the `UploadService` from the application state.
void register_upload_view_bodies(ipc::Registry& registry);

}  // namespace zev::app
