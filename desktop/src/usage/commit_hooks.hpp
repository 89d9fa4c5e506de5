#pragma once

// What the commit and a confirmed upload call to count a job and stage its
// usage report, ready for them: neither is built yet, so nothing calls these
// here. The commit counts every readable photo frame and stages a report
// with finish committed; a confirmed upload counts with the photo keys it
// sets apart taken out, and keeps the counts as `Counted` in its
// confirmation file.

#include <cstdint>
#include <iosfwd>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "core/domain/ids.hpp"
#include "core/event/merge.hpp"
#include "core/match/plan.hpp"
#include "desktop/src/usage/counts.hpp"
#include "desktop/src/usage/outbox.hpp"
#include "desktop/src/usage/report.hpp"

namespace zev::usage {

// One readable photo frame: its key and its body.
using CountedFrame = std::pair<std::string, BodyKey>;

// `job_usage` over the plans and frames with the keys in `set_apart` taken
// out of all three.
JobUsage job_counts(const event::MergedLog& log, matching::AssignmentPlan matched, matching::AssignmentPlan decided,
                    std::span<const CountedFrame> frames, const std::set<std::string>& set_apart,
                    std::uint64_t roster_subjects);

// The committed job's report: provider "gotphoto", finish committed.
UsageReport commit_usage_report(JobUsage usage, StudioId studio, JobId job, std::int64_t committed_at_ms);

// At a commit: the report staged in the outbox; when it is not kept, the line
// "zev-desktop: usage report for job {job id} not kept: {why}" on `err`.
bool stage_commit_usage(const Pending& outbox, JobUsage usage, StudioId studio, JobId job, std::int64_t committed_at_ms,
                        std::ostream& err);

// When a job's upload ends: the report of the counts kept with its confirmed
// upload, finish uploaded, staged like the commit's.
UsageReport upload_usage_report(const Counted& counted, JobId job, std::int64_t committed_at_ms,
                                Finish::Uploaded finish);
bool stage_upload_usage(const Pending& outbox, const Counted& counted, JobId job, std::int64_t committed_at_ms,
                        Finish::Uploaded finish, std::ostream& err);

}  // namespace zev::usage
