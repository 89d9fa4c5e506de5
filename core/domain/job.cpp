/*
 * Holds the job rules and the job's JSON form. Reading is strict about the shape of the record but
 * lenient about two texts, status and shoot date, which become absent when they are not
 * understood. Display name and banding work on the job once it is read.
 */
#include "core/domain/job.hpp"

#include "core/unicode/unicode.hpp"
#include "core/support/try.hpp"

namespace zev {

std::string_view to_string(JobStatus status) {
    switch (status) {
        case JobStatus::planning:
            return "planning";
        case JobStatus::live:
            return "live";
        case JobStatus::closed:
            return "closed";
    }
    // Reached only by a value outside the three enumerators. With no default case, compilers can
    // warn when a new status is left out above.
    return {};
}

std::optional<JobStatus> job_status_from_text(std::string_view text) {
    if (text == "planning") return JobStatus::planning;
    if (text == "live") return JobStatus::live;
    if (text == "closed") return JobStatus::closed;
    return std::nullopt;
}

std::string Job::display_name() const {
    if (client_name && !unicode::is_blank(*client_name)) return *client_name;
    // Only emptiness is tested here, unlike the client name above: a name of spaces is returned as
    // it is, and the id is not used.
    if (!name.empty()) return name;
    return to_string(id);
}

bool band(const std::optional<CalendarDate>& shoot_date, const CalendarDate& today) {
    if (!shoot_date) return false;
    // Strictly more than 5: a job shot on the 1st gives 5 on the 6th, which is false, and 6 on the
    // 7th, which is true. A future date gives a negative count, so false.
    return CalendarDate::days_until(*shoot_date, today) > 5;
}

json::Result<Job> read_job(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(
        v, "WireJob",
        {"id", "name", "internal_name", "status", "shoot_date", "client", "client_name", "estimated_subjects"}));
    Job job;
    job.id = ZEV_TRY(record.required("id", read_job_id));
    job.name = ZEV_TRY(record.required("name", json::read_string));
    job.internal_name = ZEV_TRY(record.required("internal_name", json::read_string));
    // An unknown text such as "archived" reads as absent, so writing the job again stores null and
    // the original text is lost. The same holds for a shoot date such as "2023-02-30" below.
    if (auto status = ZEV_TRY(record.optional("status", json::read_string))) job.status = job_status_from_text(*status);
    if (auto day = ZEV_TRY(record.optional("shoot_date", json::read_string)))
        job.shoot_date = CalendarDate::parse(*day);
    job.client = ZEV_TRY(record.optional("client", json::read_i64));
    job.client_name = ZEV_TRY(record.optional("client_name", json::read_string));
    job.estimated_subjects = ZEV_TRY(record.optional("estimated_subjects", json::read_u32));
    return job;
}

json::Out write_json(const Job& job) {
    json::Out out = json::Out::object();
    out["id"] = job.id.value;
    out["name"] = job.name;
    out["internal_name"] = job.internal_name;
    // Both arms are wrapped in json::Out because the conditional operator needs one common type;
    // nullptr stands for absent and keeps the key in the record.
    out["status"] = job.status ? json::Out(to_string(*job.status)) : json::Out(nullptr);
    out["shoot_date"] = job.shoot_date ? json::Out(job.shoot_date->text()) : json::Out(nullptr);
    out["client"] = job.client ? json::Out(*job.client) : json::Out(nullptr);
    out["client_name"] = job.client_name ? json::Out(*job.client_name) : json::Out(nullptr);
    out["estimated_subjects"] = job.estimated_subjects ? json::Out(*job.estimated_subjects) : json::Out(nullptr);
    return out;
}

}  // namespace zev
