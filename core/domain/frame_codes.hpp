#pragma once

// Two shapes of a write plan that several modules carry: the codes one frame
// (or, once expanded, one source file) is to carry, and the subjects each
// frame is delivered to. The scan's source expansion re-keys both from photo
// names to file paths; the commit writes them.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/domain/access_code.hpp"
#include "core/domain/ids.hpp"

namespace zev {

// A frame name (or a file path relative to the job folder) and the codes
// written into it.
struct FrameCodes {
    std::string photo;
    std::vector<AccessCode> codes;
    friend bool operator==(const FrameCodes&, const FrameCodes&) = default;
};

// Frame name to the subject ids the plan delivers it to, both ascending.
using DeliveredTo = std::map<std::string, std::set<SubjectId>>;

}  // namespace zev
