#pragma once

// The bodies of the holdings and job-selection commands, and the Job menu
// refresh that ends every download, finish and reopen.

#include <functional>
#include <optional>
#include <string>

#include "desktop/src/jobs/listing.hpp"
#include "desktop/src/jobs/rosters.hpp"

namespace zev::jobs {

// Sets the Job menu's items from an offer, or from none.
using ApplyJobMenu = std::function<void(const std::optional<RowOffer>&)>;

// `holdings`: a reading of the held list for the login commands work on.
Holdings holdings_command(Rosters& rosters, const Listing& listing, const std::optional<std::string>& whose,
                          MachineKeys& keys);

// `select_job`: remembers the selection and applies the Job menu with its offer.
void select_job(Rosters& rosters, std::optional<JobId> job, const ApplyJobMenu& apply);

// A fresh reading for the menu copy, then the selected job's offer applied.
void refresh_job_menu(Rosters& rosters, const Listing& listing, const std::optional<std::string>& whose,
                      MachineKeys& keys, const ApplyJobMenu& apply);

}  // namespace zev::jobs
