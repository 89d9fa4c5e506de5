/*
 * Turns the held jobs, today's date and the typed search into the record the page draws, then into
 * its wire form and JSON. Held::hold stores a list with its search words; drawn filters that list
 * in order and builds a row for each job found; to_wire and write_json convert the result. The
 * conversion of errors to refusals stands apart: its result reaches the view through
 * Held::refusal.
 */
#include "desktop/src/jobs/view.hpp"

#include <algorithm>
#include <limits>

#include "core/unicode/unicode.hpp"
#include "desktop/src/jobs/search.hpp"
#include "wire/records.hpp"

namespace zev::jobs {

wire::JobsRefusal to_wire(JobsRefusal refusal) {
    // There is no default case, so a compiler that checks enum switches can point out a new
    // enumerator; a value outside the enum falls to the final return.
    switch (refusal) {
        case JobsRefusal::could_not_reach:
            return wire::JobsRefusal::could_not_reach;
        case JobsRefusal::would_not_accept_the_login:
            return wire::JobsRefusal::would_not_accept_the_login;
        case JobsRefusal::nothing_here_mends_it:
            break;
    }
    return wire::JobsRefusal::nothing_here_mends_it;
}

std::string_view to_string(JobsRefusal refusal) { return wire::word(to_wire(refusal)); }

// Sorts errors by what could help: signing in with a login that is accepted, trying again later,
// or nothing on this side.
JobsRefusal refusal_of(const provider::ProviderError& error) {
    using K = provider::ProviderError::Kind;
    switch (error.kind()) {
        case K::needs_sign_in:
        case K::not_permitted:
            return JobsRefusal::would_not_accept_the_login;
        case K::rate_limited:
        case K::unavailable:
        case K::no_reply:
            return JobsRefusal::could_not_reach;
        case K::not_found:
        case K::refused:
        case K::unreadable:
        case K::endless:
            return JobsRefusal::nothing_here_mends_it;
    }
    return JobsRefusal::nothing_here_mends_it;
}

wire::Band to_wire(Band band) { return band == Band::past ? wire::Band::past : wire::Band::active; }

std::string_view to_string(Band band) { return wire::word(to_wire(band)); }

namespace {

JobRow row_of(const Job& job, const std::optional<CalendarDate>& today) {
    JobRow row;
    row.id = job.id;
    // A client name of nothing but spaces counts as absent; otherwise the row would lead with an
    // empty-looking title.
    const bool client_leads = job.client_name && !unicode::is_blank(*job.client_name);
    if (client_leads) {
        row.lead = *job.client_name;
        row.detail = job.name;
    } else {
        // detail stays empty here, since the job's own name is already the lead.
        row.lead = job.display_name();
    }
    if (job.shoot_date) {
        Day day{job.shoot_date->year(), static_cast<std::uint8_t>(job.shoot_date->month()),
                static_cast<std::uint8_t>(job.shoot_date->day()), std::nullopt};
        if (today) {
            // Positive once the shoot is over: from February 24 to March 1, 2024 gives 6, and a
            // shoot tomorrow gives -1.
            auto days = CalendarDate::days_until(*job.shoot_date, *today);
            // The 64-bit count is pinned to the 32-bit range before the cast, which would
            // otherwise change an outlying value.
            day.days_ago = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                days, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
        }
        row.day = day;
    }
    // Without a known today the row keeps its default band, active.
    if (today && band(job.shoot_date, *today)) row.band = Band::past;
    row.expected = job.estimated_subjects;
    return row;
}

}  // namespace

// Replaces jobs and words together, which keeps them parallel. The words are read from jobs
// because list has been moved from by then. pulled_at_ms and refusal are left as they were.
void Held::hold(std::vector<Job> list) {
    jobs = std::move(list);
    words.clear();
    words.reserve(jobs.size());
    for (const Job& job : jobs) words.push_back(search_words(job));
}

JobsView drawn(const Held& held, std::string_view today_text, std::string_view query_text) {
    const auto today = CalendarDate::parse(today_text);
    // Empty when the text holds no word, in which case the loop below keeps each job.
    const auto query = Query::typed(query_text);
    // Only the lengths are compared, so code that swaps one job for another must go through hold
    // to refresh the words.
    const bool indexed = held.words.size() == held.jobs.size();
    JobsView view;
    if (!query) view.rows.reserve(held.jobs.size());
    for (std::size_t i = 0; i < held.jobs.size(); ++i) {
        const Job& job = held.jobs[i];
        if (query && !(indexed ? query->finds_among(held.words[i]) : query->finds(job))) continue;
        view.rows.push_back(row_of(job, today));
    }
    // Counts the jobs before filtering, and stops at the largest 32-bit value rather than
    // wrapping.
    view.held =
        static_cast<std::uint32_t>(std::min<std::size_t>(held.jobs.size(), std::numeric_limits<std::uint32_t>::max()));
    view.pulled_at_ms = held.pulled_at_ms;
    view.refusal = held.refusal;
    // The text goes back exactly as typed, so " Oak " keeps its spaces.
    view.query = std::string(query_text);
    return view;
}

namespace {

wire::JobRowDto to_wire(const JobRow& row) {
    // A row without a shoot date keeps day empty, distinct from a day whose daysAgo alone is
    // missing.
    std::optional<wire::ShootDay> day;
    if (row.day)
        day = wire::ShootDay{
            .year = row.day->year, .month = row.day->month, .day = row.day->day, .daysAgo = row.day->days_ago};
    return {.id = row.id.value,
            .lead = row.lead,
            .detail = row.detail,
            .band = to_wire(row.band),
            .day = day,
            .expected = row.expected};
}

}  // namespace

wire::JobsView to_wire(const JobsView& view) {
    std::vector<wire::JobRowDto> rows;
    rows.reserve(view.rows.size());
    for (const JobRow& row : view.rows) rows.push_back(to_wire(row));
    std::optional<wire::JobsRefusal> refusal;
    if (view.refusal) refusal = to_wire(*view.refusal);
    return {.rows = std::move(rows),
            .held = view.held,
            .pulledAtMs = view.pulled_at_ms,
            .refusal = refusal,
            .query = view.query};
}

json::Out write_json(const JobsView& view) { return wire::to_json(to_wire(view)); }

}  // namespace zev::jobs
