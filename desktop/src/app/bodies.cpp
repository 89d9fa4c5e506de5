#include "desktop/src/app/bodies.hpp"

#include <cstdio>
#include <cstdlib>

#include "desktop/src/app/commit_bodies.hpp"
#include "desktop/src/app/decisions_bodies.hpp"
#include "desktop/src/app/folder_bodies.hpp"
#include "desktop/src/app/job_work_bodies.hpp"
#include "desktop/src/app/jobs_bodies.hpp"
#include "desktop/src/app/session_bodies.hpp"
#include "desktop/src/app/update_bodies.hpp"
#include "desktop/src/app/upload_bodies.hpp"
#include "desktop/src/app/upload_record_bodies.hpp"
#include "desktop/src/app/uploads_service.hpp"
#include "desktop/src/look/bodies.hpp"
#include "desktop/src/menus/bodies.hpp"
#include "desktop/src/onboarding/bodies.hpp"
#include "desktop/src/upload_life/bodies.hpp"

namespace zev::app {

using ipc::Bodies;
using ipc::Registry;
using ipc::RegistryError;

void register_built_bodies(Registry& registry) {
    // The words sentences take from the back end and the app icon chooser.
    look::register_bodies(registry);
    // The platform session: sign-in, sign-out and what the door is drawn from.
    register_session_bodies(registry);
    // Retrying uploads and keeping the machine awake.
    upload::life::register_bodies(registry);
    // The jobs list: the list, holdings, selection, download, finish, reopen.
    register_jobs_bodies(registry);
    // A job's page over what the list holds: its names, the peer files and the
    // calibration sheet.
    register_job_work_bodies(registry);
    // The photo sheet and the moves, which read the subjects page.
    register_decisions_bodies(registry);
    // The uploads view's commands over the upload engine.
    register_upload_view_bodies(registry);
    // The uploads view and the upload sheet: the survey, its Cancel, the press.
    register_upload_sheet_bodies(registry);
    // A job's folder: binding it, scanning it and the Photo Folders sheet.
    register_folder_bodies(registry);
    // A job's commit: its reading, the write with progress, putting it back.
    register_commit_bodies(registry);
    // The diagnostics report and installing a newer build.
    register_update_bodies(registry);
    // Setting aside an upload record that will not read.
    register_upload_record_bodies(registry);
    // Tips, the welcome and the practice day's offer.
    onboarding::register_bodies(registry);
    // The menu bar's offers and presses, the view choices and the platform's words and pages.
    menus::register_bodies(registry);
}

std::string faults_text(const std::vector<RegistryError>& faults) {
    std::string text;
    for (const RegistryError& fault : faults) text += fault.message() + "\n";
    return text;
}

Bodies built_bodies() {
    Registry registry;
    register_built_bodies(registry);
    auto bodies = std::move(registry).take();
    if (!bodies) {
        std::fprintf(stderr, "zev-desktop: the command bodies do not match the table:\n%s",
                     faults_text(bodies.error()).c_str());
        std::abort();
    }
    return std::move(*bodies);
}

}  // namespace zev::app
