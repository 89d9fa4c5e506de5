#include "desktop/src/app/bodies.hpp"

#include "desktop/src/app/folder_bodies.hpp"
#include "desktop/src/app/icon_bodies.hpp"
#include "desktop/src/app/commit_bodies.hpp"
#include "desktop/src/app/job_work_bodies.hpp"
#include "desktop/src/app/jobs_bodies.hpp"
#include "desktop/src/app/onboarding_bodies.hpp"
#include "desktop/src/app/session.hpp"
#include "desktop/src/app/upload_bodies.hpp"
#include "desktop/src/app/uploads_service.hpp"
#include "desktop/src/app/update_bodies.hpp"

#include "desktop/src/look/hours.hpp"
#include "desktop/src/menus/menus.hpp"
#include "desktop/src/look/nouns.hpp"
#include "desktop/src/upload/life/bodies.hpp"

namespace zev::ipc {

Bodies built_bodies() {
    Bodies bodies;
    // The words sentences take from the back end: constants of the build.
    bodies.emplace("device_noun", [](Invocation&) { return Answer::value(look::device_noun); });
    bodies.emplace("provider_name", [](Invocation&) { return Answer::value(look::provider_name); });
    bodies.emplace("platform_nouns", [](Invocation&) { return Answer::value(look::to_json(look::current_nouns())); });
    // Read at every call, so a change shows at the page's next read.
    bodies.emplace("hour_cycle",
                   [](Invocation&) { return Answer::value(look::hour_cycle_word(look::hour_cycle_now())); });
    // The platform session: sign-in, sign-out and what the door is drawn from.
    add_session_bodies(bodies);
    for (auto& [name, body] : upload::life::life_bodies()) bodies.emplace(name, std::move(body));
    // The jobs list: the list, holdings, selection, download, finish, reopen.
    add_jobs_bodies(bodies);
    // A job's page over what the list holds: its names and the peer files.
    add_job_work_bodies(bodies);
    // The uploads view's commands over the upload engine.
    add_upload_bodies(bodies);
    // The uploads view and the upload sheet: the survey, its Cancel, the press.
    add_upload_sheet_bodies(bodies);
    // A job's folder: binding it, scanning it and the Photo Folders sheet.
    add_folder_bodies(bodies);
    // A job's commit: its reading, the write with progress, putting it back.
    add_commit_bodies(bodies);
    // The diagnostics report and installing a newer build.
    add_update_bodies(bodies);
    // Tips, the welcome and the practice day's offer.
    add_onboarding_bodies(bodies);
    // The app icon chooser.
    add_icon_bodies(bodies);
    // The menu bar's offers and presses, the view choices and the platform's words and pages.
    menus::add_menu_bodies(bodies);
    return bodies;
}

}  // namespace zev::ipc
