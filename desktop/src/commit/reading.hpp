#pragma once

// The commit page's reading of a job (`commit_plan`): how many photos and
// rows the plan delivers, how many files a commit would write or take codes
// out of, what keeps the job from committing, and how the journals stand.
// Writes no photo and takes no slot.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "core/clock/phones.hpp"
#include "core/sealed/envelope.hpp"
#include "desktop/src/commit/load.hpp"
#include "desktop/src/commit/records.hpp"

namespace zev::commit {

// The photo platform's two limits: 12 codes a photo, 50 subjects an upload files it under.
Limits platform_limits();

// The reading of a loaded job; opens no photo file.
CommitReadinessDto reading(const Loaded& loaded);

// The readiness task: the committed count first, then the load and its reading.
CommitReading readiness(const Inputs& inputs, const clock::Phones& phones);

// What `commit_plan` asks of the rest of the application.
struct PlanAsks {
    std::function<std::optional<std::string>()> whose;               // the signed-in login
    std::function<std::optional<sealed::SealingKey>()> sealing_key;  // none: cannot be had
    std::function<clock::Phones(JobId)> phones;                      // the job's phones
    std::function<bool(JobId)> running_for;                          // slot held for this job (not a survey)
};

// The body of `commit_plan`. Every failure is a refused reading.
CommitReading commit_plan(const Commits& commits, const PlanAsks& asks, JobId job);

}  // namespace zev::commit
