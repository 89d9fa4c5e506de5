#pragma once

// Joining a plan's deliveries to the job's access codes: each delivered
// frame with the codes it is to carry, or every delivered subject holding no
// active code or several.

#include <expected>
#include <set>
#include <vector>

#include "core/match/plan.hpp"
#include "core/domain/frame_codes.hpp"
#include "provider/values.hpp"

namespace zev::commit {

struct JoinRefusal {
    std::set<SubjectId> without;
    std::set<SubjectId> several;
    friend bool operator==(const JoinRefusal&, const JoinRefusal&) = default;
};

// One `FrameCodes` per delivered frame, ascending frame name, its codes in
// ascending subject order.
std::expected<std::vector<FrameCodes>, JoinRefusal> join(const std::vector<matching::Delivery>& deliveries,
                                                         const std::vector<provider::PasswordCode>& codes);

}  // namespace zev::commit
