/*
 * Turns a job's plans and frames into counts, and counts into a report staged in an outbox. Frames
 * whose key is set apart are dropped from both plans and from the list of bodies before job_usage
 * runs, so its photo figures all rest on the same set of photos. The two stage functions build
 * their report first, hand it straight to stage_report and return its result.
 */
#include "desktop/src/usage/commit_hooks.hpp"

#include <algorithm>
#include <vector>

namespace zev::usage {

namespace {

// Erases every entry under a key, not just the first, since one frame may be delivered to several
// subjects.
void take_out(matching::AssignmentPlan& plan, const std::set<std::string>& keys) {
    if (keys.empty()) return;
    std::erase_if(plan.deliveries, [&](const auto& d) { return keys.contains(d.frame); });
    std::erase_if(plan.left_behind, [&](const auto& l) { return keys.contains(l.frame); });
    std::erase_if(plan.group_photos, [&](const auto& g) { return keys.contains(g.frame); });
}

}  // namespace

// Both plans arrive by value, so erasing from them leaves the caller's plans whole. The log is
// passed on uncut: a tap or flag still counts when the photos around it are set apart.
JobUsage job_counts(const event::MergedLog& log, matching::AssignmentPlan matched, matching::AssignmentPlan decided,
                    std::span<const CountedFrame> frames, const std::set<std::string>& set_apart,
                    std::uint64_t roster_subjects) {
    take_out(matched, set_apart);
    take_out(decided, set_apart);
    std::vector<BodyKey> bodies;
    bodies.reserve(frames.size());
    for (const auto& [key, body] : frames) {
        if (!set_apart.contains(key)) bodies.push_back(body);
    }
    return job_usage(log, matched, decided, bodies, roster_subjects);
}

UsageReport commit_usage_report(JobUsage usage, StudioId studio, JobId job, std::int64_t committed_at_ms) {
    return report(std::move(usage), "gotphoto", studio.value, job.value, committed_at_ms, Finish::committed());
}

bool stage_commit_usage(const Pending& outbox, JobUsage usage, StudioId studio, JobId job, std::int64_t committed_at_ms,
                        std::ostream& err) {
    return stage_report(outbox, commit_usage_report(std::move(usage), studio, job, committed_at_ms), err);
}

UsageReport upload_usage_report(const Counted& counted, JobId job, std::int64_t committed_at_ms,
                                Finish::Uploaded finish) {
    return report(counted.usage, "gotphoto", counted.studio_id.value, job.value, committed_at_ms,
                  Finish::uploaded(finish));
}

bool stage_upload_usage(const Pending& outbox, const Counted& counted, JobId job, std::int64_t committed_at_ms,
                        Finish::Uploaded finish, std::ostream& err) {
    return stage_report(outbox, upload_usage_report(counted, job, committed_at_ms, finish), err);
}

}  // namespace zev::usage
