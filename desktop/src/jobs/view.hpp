#pragma once

// What the jobs page draws, in one record: the rows the search finds under
// their sections, with the counts and instants that tell the empty screens
// apart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/job.hpp"
#include "core/json/strict.hpp"
#include "provider/error.hpp"
#include "wire/types.hpp"

namespace zev::jobs {

enum class JobsRefusal : std::uint8_t { could_not_reach, would_not_accept_the_login, nothing_here_mends_it };

wire::JobsRefusal to_wire(JobsRefusal refusal);
// "could-not-reach", "would-not-accept-the-login", "nothing-here-mends-it".
std::string_view to_string(JobsRefusal refusal);
// The refusal a failed pull is drawn with.
JobsRefusal refusal_of(const provider::ProviderError& error);

enum class Band : std::uint8_t { active, past };
wire::Band to_wire(Band band);
std::string_view to_string(Band band);

struct Day {
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::optional<std::int32_t> days_ago;  // today minus the shoot; nothing when today is unknown
    friend bool operator==(const Day&, const Day&) = default;
};

struct JobRow {
    JobId id;
    std::string lead;
    std::string detail;
    Band band = Band::active;
    std::optional<Day> day;
    std::optional<std::uint32_t> expected;
    friend bool operator==(const JobRow&, const JobRow&) = default;
};

struct JobsView {
    std::vector<JobRow> rows;
    std::uint32_t held = 0;
    std::optional<std::int64_t> pulled_at_ms;
    std::optional<JobsRefusal> refusal;
    std::string query;
    friend bool operator==(const JobsView&, const JobsView&) = default;
};

// The held list as the jobs list keeps it.
struct Held {
    std::vector<Job> jobs;
    std::optional<std::int64_t> pulled_at_ms;
    std::optional<JobsRefusal> refusal;
    // Each job's search words, parallel to `jobs`, made once per list so a
    // keystroke folds only what was typed; made on the fly when out of step.
    std::vector<std::vector<std::string>> words;

    void hold(std::vector<Job> list);
    friend bool operator==(const Held&, const Held&) = default;
};

// The rows of the held jobs the query finds, in held order. `today` is read
// as "YYYY-MM-DD"; anything else leaves every row active without daysAgo.
JobsView drawn(const Held& held, std::string_view today, std::string_view query);

// {"rows":[{"id","lead","detail","band","day":{"year","month","day","daysAgo"}|null,"expected"}],
//  "held","pulledAtMs","refusal","query"}.
wire::JobsView to_wire(const JobsView& view);
json::Out write_json(const JobsView& view);

}  // namespace zev::jobs
