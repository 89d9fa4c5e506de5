/*
 * Builds the three Job menu items from a row's offer and recognises their identifiers, which
 * job_acts and is_job_act must spell alike.
 */
#include "desktop/src/jobs/job_menu.hpp"

#include "desktop/src/look/nouns.hpp"

namespace zev::jobs {

std::vector<JobAct> job_acts(const std::optional<RowOffer>& offer) {
    const auto is = [&](RowOffer::Act act) { return offer && offer->act == act; };
    // False without an offer, so the disabled finish item then carries the discard wording.
    const bool done = is(RowOffer::Act::finish) && offer->control == CloseControl::done;
    return {
        {"job-download", "Download", is(RowOffer::Act::download)},
        {"job-reopen", "Re-open", is(RowOffer::Act::reopen)},
        {"job-finish", done ? "Done with this job" : "Discard from this " + std::string(look::device_noun),
         is(RowOffer::Act::finish)},
    };
}

bool is_job_act(std::string_view id) { return id == "job-download" || id == "job-reopen" || id == "job-finish"; }

}  // namespace zev::jobs
