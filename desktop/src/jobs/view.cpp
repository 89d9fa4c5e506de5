#include "desktop/src/jobs/view.hpp"

#include <algorithm>
#include <limits>

#include "core/domain/unicode.hpp"
#include "desktop/src/ipc/contract.hpp"
#include "desktop/src/jobs/search.hpp"
#include "wire/records.hpp"

namespace zev::jobs {

std::string_view to_string(JobsRefusal refusal) {
    switch (refusal) {
        case JobsRefusal::could_not_reach:
            return contract::JobsRefusal::could_not_reach;
        case JobsRefusal::would_not_accept_the_login:
            return contract::JobsRefusal::would_not_accept_the_login;
        case JobsRefusal::nothing_here_mends_it:
            return contract::JobsRefusal::nothing_here_mends_it;
    }
    return contract::JobsRefusal::nothing_here_mends_it;
}

JobsRefusal refusal_of(const ProviderError& error) {
    using K = ProviderError::Kind;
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

std::string_view to_string(Band band) { return band == Band::past ? contract::Band::past : contract::Band::active; }

namespace {

JobRow row_of(const Job& job, const std::optional<CalendarDate>& today) {
    JobRow row;
    row.id = job.id;
    const bool client_leads = job.client_name && !unicode::is_blank(*job.client_name);
    if (client_leads) {
        row.lead = *job.client_name;
        row.detail = job.name;
    } else {
        row.lead = job.display_name();
    }
    if (job.shoot_date) {
        Day day{job.shoot_date->year(), static_cast<std::uint8_t>(job.shoot_date->month()),
                static_cast<std::uint8_t>(job.shoot_date->day()), std::nullopt};
        if (today) {
            auto days = CalendarDate::days_until(*job.shoot_date, *today);
            day.days_ago = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                days, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
        }
        row.day = day;
    }
    if (today && band(job.shoot_date, *today)) row.band = Band::past;
    row.expected = job.estimated_subjects;
    return row;
}

}  // namespace

void Held::hold(std::vector<Job> list) {
    jobs = std::move(list);
    words.clear();
    words.reserve(jobs.size());
    for (const Job& job : jobs) words.push_back(search_words(job));
}

JobsView drawn(const Held& held, std::string_view today_text, std::string_view query_text) {
    const auto today = CalendarDate::parse(today_text);
    const auto query = Query::typed(query_text);
    const bool indexed = held.words.size() == held.jobs.size();
    JobsView view;
    if (!query) view.rows.reserve(held.jobs.size());
    for (std::size_t i = 0; i < held.jobs.size(); ++i) {
        const Job& job = held.jobs[i];
        if (query && !(indexed ? query->finds_among(held.words[i]) : query->finds(job))) continue;
        view.rows.push_back(row_of(job, today));
    }
    view.held =
        static_cast<std::uint32_t>(std::min<std::size_t>(held.jobs.size(), std::numeric_limits<std::uint32_t>::max()));
    view.pulled_at_ms = held.pulled_at_ms;
    view.refusal = held.refusal;
    view.query = std::string(query_text);
    return view;
}

json::Out write_json(const JobsView& view) {
    json::Out rows = json::Out::array();
    for (const JobRow& row : view.rows) {
        using R = contract::JobRowDto;
        contract::Object<R> r;
        r[R::id] = row.id.value;
        r[R::lead] = row.lead;
        r[R::detail] = row.detail;
        r[R::band] = to_string(row.band);
        if (row.day) {
            using D = contract::ShootDay;
            contract::Object<D> d;
            d[D::year] = row.day->year;
            d[D::month] = row.day->month;
            d[D::day] = row.day->day;
            d[D::daysAgo] = wire::to_json(std::optional<std::int64_t>(row.day->days_ago));
            r[R::day] = std::move(d).done();
        } else {
            r[R::day] = nullptr;
        }
        r[R::expected] = wire::to_json(row.expected);
        rows.push_back(std::move(r).done());
    }
    using K = contract::JobsView;
    contract::Object<K> out;
    out[K::rows] = std::move(rows);
    out[K::held] = view.held;
    out[K::pulledAtMs] = wire::to_json(view.pulled_at_ms);
    out[K::refusal] = view.refusal ? json::Out(to_string(*view.refusal)) : json::Out(nullptr);
    out[K::query] = view.query;
    return std::move(out).done();
}

}  // namespace zev::jobs
