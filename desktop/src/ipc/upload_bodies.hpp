#pragma once

// The upload commands the uploads view and the upload sheet reach: the
// uploads view (`uploads`), the sheet's survey with its progress and its
// Cancel (`survey_upload`, `stop_upload_survey`). Their state is built once
// at start-up beside the `JobsService` and shares its keychain, places,
// upload records and the session's transport; it holds the process's one
// upload engine, the uploads board and the survey stops.

#include <memory>
#include <optional>
#include <string>

#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/ipc/jobs_bodies.hpp"
#include "desktop/src/upload/board/board.hpp"
#include "desktop/src/upload/board/elsewhere.hpp"
#include "desktop/src/commit/load.hpp"
#include "desktop/src/upload/confirm/prepare_step.hpp"
#include "desktop/src/upload/confirm/read.hpp"
#include "desktop/src/upload/engine/uploads.hpp"
#include "desktop/src/upload/survey/needs.hpp"
#include "desktop/src/upload/survey/stops.hpp"
#include "desktop/src/upload/survey/survey.hpp"
#include "net/clock.hpp"
#include "provider/gotphoto.hpp"

namespace zev::ipc {

// Who is signed in, as the upload side asks it of the session: the login the
// sign-in holder shows, else the one filed in the keychain.
class SessionSignedIn final : public upload::SignedIn {
public:
    explicit SessionSignedIn(JobsService& jobs) : jobs_(jobs) {}
    std::optional<std::string> holding_login() override;
    std::optional<std::string> filed_login() override;

private:
    JobsService& jobs_;
};

class UploadService {
public:
    static std::shared_ptr<UploadService> open(std::shared_ptr<JobsService> jobs, const PlatformSettings& settings);

    std::shared_ptr<JobsService> jobs;
    SystemClock clock;
    GotPhoto platform;
    std::shared_ptr<upload::engine::Uploads> engine;
    upload::Board board;
    upload::Elsewhere elsewhere;
    upload::Logins logins;
    upload::SurveyStops stops;
    upload::Unremembered unremembered;
    SessionSignedIn signed_in;
    commit::Commits commits;
    Upload rules;  // the platform's naming rules
    // The plan prepared under every offered scheme (`prepare_survey` over
    // the commit's reading of the job) and the album standings of one scheme
    // (the album planning's). The survey runs only while both are given.
    std::function<std::variant<upload::Survey, upload::NotReady>(JobId job, const std::string& login,
                                                                 const JobPasswords& passwords, bool asked)>
        prepare;
    upload::StandingOf standing_of;
    // Asks the queue run to run; until one is given a press still writes
    // the queue and answers.
    std::function<void()> run_uploads;

    // What the preparation of the plan reads.
    upload::PrepareNeeds prepare_needs();
    // What the sheet's read over the engine is built from.
    upload::EngineSetup engine_setup();
    // An account's typed login off the keychain's account list.
    std::optional<std::string> typed_login(const std::string& account);

    UploadService(const UploadService&) = delete;
    UploadService& operator=(const UploadService&) = delete;

private:
    UploadService(std::shared_ptr<JobsService> jobs, const PlatformSettings& settings);
};

// `uploads`, `survey_upload`, `stop_upload_survey` and `upload_job`, reading the
// `UploadService` from the application state.
void add_upload_bodies(Bodies& bodies);

}  // namespace zev::ipc
