#pragma once

// The Job menu's three acts, which follow the selected row's offer: the
// menu bar's items and the context menu a right-click on a row puts up.

#include <optional>
#include <string>
#include <vector>

#include "desktop/src/jobs/holdings.hpp"

namespace zev::jobs {

struct JobAct {
    std::string id;
    std::string text;
    bool enabled = false;
    friend bool operator==(const JobAct&, const JobAct&) = default;
};

// Download, re-open and finish, always in that order; only the act the
// offer names is enabled. No offer: all three disabled.
std::vector<JobAct> job_acts(const std::optional<RowOffer>& offer);

// Whether a menu item identifier is one of the three acts.
bool is_job_act(std::string_view id);

}  // namespace zev::jobs
