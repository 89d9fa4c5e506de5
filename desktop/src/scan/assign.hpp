#pragma once

// The operator's standing decisions: the one rule every reader of a job's
// `decisions.jsonl` uses to turn its history into what stands now, and the
// adjudications the assignment plan is rewritten with.

#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "core/match/plan.hpp"
#include "desktop/src/scan/operator_lines.hpp"

namespace zev::scan::assign {

// For each photo its last line in file order, unless that line only puts the
// photo back where the matcher had it when it was written. Borrows `lines`;
// ordered by photo id (bytes). `at_ms` is not consulted.
std::map<std::string_view, const Decision*> standing(std::span<const Decision> lines);

// One adjudication per standing line, in photo id order: a person, a group,
// or no destination for a line that took the photo's name off.
std::vector<matching::Adjudication> adjudications(std::span<const Decision> lines);

}  // namespace zev::scan::assign
