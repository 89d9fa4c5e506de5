/*
 * Connects the held job list to Rosters for readings, and hands the Job menu the offer Rosters
 * gives afterwards.
 */
#include "desktop/src/jobs/holdings_commands.hpp"

namespace zev::jobs {

Holdings holdings_command(Rosters& rosters, const Listing& listing, const std::optional<std::string>& whose,
                          MachineKeys& keys) {
    return rosters.holdings(listing.listed(), whose, keys);
}

void select_job(Rosters& rosters, std::optional<JobId> job, const ApplyJobMenu& apply) {
    rosters.select(job);
    apply(rosters.offered());
}

// The reply is dropped: the reading runs for the rows it passes to keep_for_menu, so it comes
// before offered.
void refresh_job_menu(Rosters& rosters, const Listing& listing, const std::optional<std::string>& whose,
                      MachineKeys& keys, const ApplyJobMenu& apply) {
    (void)rosters.holdings(listing.listed(), whose, keys);
    apply(rosters.offered());
}

}  // namespace zev::jobs
