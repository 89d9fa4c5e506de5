#pragma once

// How a job was worked, counted when its codes are committed and again when
// its upload is confirmed: cameras and photos, the photos the matcher left
// and the operator placed or moved, how the codes photos carry fared, the
// taps and the subject flags standing, and per photographer their subjects,
// taps, photos and the median length of their sittings. Pure: it reads the
// merged journal events and two assignment plans, writes nothing and never
// fails; missing pieces only lower counts.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/event/merge.hpp"
#include "core/json/strict.hpp"
#include "core/match/plan.hpp"
#include "desktop/src/usage/report.hpp"

namespace zev::usage {

// The tapper of every event of `job` that has an actor; an event id met
// twice in the log has none.
std::map<EventId, PersonId> tappers(const event::MergedLog& log, JobId job);

// Raised absent, needs-review and reshoot-requested flags standing on
// subjects, walk-ups counted under the subject they were bound to.
struct FlagCounts {
    std::uint64_t absent = 0;
    std::uint64_t needs_review = 0;
    std::uint64_t eyes_closed = 0;
    std::uint64_t reshoot_requested = 0;
    friend bool operator==(const FlagCounts&, const FlagCounts&) = default;
};
FlagCounts flag_counts(const event::MergedLog& log, JobId job, std::span<const event::SubjectBinding> bindings);

// The job's counts. `matched` is the matcher's own plan, `decided` the plan
// with the operator's standing decisions applied; `bodies` holds one body per
// counted photo. Only events of the matched plan's job are read.
JobUsage job_usage(const event::MergedLog& log, const matching::AssignmentPlan& matched,
                   const matching::AssignmentPlan& decided, std::span<const BodyKey> bodies,
                   std::uint64_t roster_subjects);

// A job's counts kept with its confirmed upload until that upload's report
// is made.
struct Counted {
    StudioId studio_id;
    JobUsage usage;
    friend bool operator==(const Counted&, const Counted&) = default;
};

// The records as JSON objects, keys in declared order ("photographers" last).
json::Out write_json(const PhotographerUsage& photographer);
json::Out write_json(const JobUsage& usage);
json::Out write_json(const Counted& counted);

// The readers take an object (keys in any order, unknown keys skipped) or an
// array of the values in key order. In `JobUsage` the four tag counts and
// "group_taps" may be missing (0); in `PhotographerUsage` "sitting_p50_ms"
// may be missing or null. Anything else missing, repeated or of the wrong
// type refuses the record with the reader's own error.
json::Result<PhotographerUsage> read_photographer_usage(const json::Value& v);
json::Result<JobUsage> read_job_usage(const json::Value& v);
json::Result<Counted> read_counted(const json::Value& v);

}  // namespace zev::usage
