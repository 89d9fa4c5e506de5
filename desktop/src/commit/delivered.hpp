#pragma once

// What a job's plan delivers, for the upload: the same picture of the job
// the commit works from, loaded with the upload's subject ceiling, with the
// job's usage counts (`job_counts`, which the commit's usage report uses too).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/clock/phones.hpp"
#include "desktop/src/commit/load.hpp"
#include "desktop/src/commit/records.hpp"
#include "desktop/src/usage/counts.hpp"

namespace zev::commit {

struct Delivered {
    std::optional<StudioId> studio;
    scan_dir::ScanDir scan_dir = scan_dir::ScanDir::at({});
    std::filesystem::path folder;
    std::vector<roster::Subject> subjects;
    std::map<SubjectId, std::string> names;
    std::vector<DimensionField> arrangement;
    std::vector<roster::GroupDimension> dimensions;
    matching::AssignmentPlan plan;  // adjudicated, made with the subject ceiling
    scan::Index rows;               // the logical view's rows (hidden photos left out)
    std::optional<usage::Counted> counts;
};

// The job's usage counts with the photos of `left_out` taken out; none when
// no studio is known or the journals would not read.
std::optional<usage::Counted> job_counts(const clock::Phones& phones, const MadePlans& plans, const scan::Index& rows,
                                         const std::set<std::string>& left_out, std::uint64_t roster_subjects,
                                         std::optional<StudioId> roster_studio);

// The upload's picture of the job, or the reading that says why there is none.
std::variant<Delivered, Reading> delivered(const Commits& commits, const std::string& login,
                                           const sealed::SealingKey& key, JobId job, Limits limits,
                                           const clock::Phones& phones);

}  // namespace zev::commit
