#pragma once

// A job (one picture day a studio booked on the platform), its status, the
// name its row leads with and the jobs list's banding rule.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/domain/calendar_date.hpp"
#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"

namespace zev {

enum class JobStatus : std::uint8_t { planning, live, closed };

// "planning", "live", "closed".
std::string_view to_string(JobStatus status);
// The status spelled `text`, or nothing for any other text.
std::optional<JobStatus> job_status_from_text(std::string_view text);

struct Job {
    JobId id;
    std::string name;           // may be empty
    std::string internal_name;  // the studio's own name for the job
    std::optional<JobStatus> status;
    std::optional<CalendarDate> shoot_date;
    std::optional<std::int64_t> client;
    std::optional<std::string> client_name;
    std::optional<std::uint32_t> estimated_subjects;  // a planning figure, not a count

    // The client name as stored when it is not blank; else the name when not
    // empty; else the id in decimal.
    std::string display_name() const;

    friend bool operator==(const Job&, const Job&) = default;
};

// True when a job shot on `shoot_date` belongs in the past section of the jobs
// list on `today`: more than 5 days ago. No shoot date: false.
bool band(const std::optional<CalendarDate>& shoot_date, const CalendarDate& today);

// The stored job record, keys "id", "name", "internal_name", "status",
// "shoot_date", "client", "client_name", "estimated_subjects" in that order,
// all written, absent values as null. Reading: id, name and internal_name
// required; the rest optional (missing or null is absent); a status text other
// than the three, or a shoot date `CalendarDate::parse` cannot read, reads as
// absent; unknown keys ignored, repeated keys refused.
json::Result<Job> read_job(const json::Value& v);
json::Out write_json(const Job& job);

}  // namespace zev
