// Drawing the jobs view over 5,000 held jobs, as the jobs page asks on every
// keystroke: one word being typed letter by letter, a two-word query, and no
// query at all. The target is under 2 ms a keystroke.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "desktop/src/jobs/view.hpp"

namespace {

using namespace zev;

// Made on the first call and kept for the process, so the three benchmarks draw the same list.
const jobs::Held& held() {
    static const jobs::Held made = [] {
        const char* towns[] = {"Oakfield", "Brookside", "Zoë Hill", "O'Brien-Smith", "Marlow", "Ashby"};
        const char* kinds[] = {"Primary", "Academy", "Nursery", "High School", "Kindergarten"};
        jobs::Held h;
        std::vector<Job> list;
        for (int i = 0; i < 5000; ++i) {
            Job job;
            job.id = JobId{100000 - i};
            job.name = std::string(kinds[i % 5]) + " spring " + std::to_string(2020 + i % 7);
            // Every third job has no client, which gives the drawing missing names to deal with.
            // Job 7 gets Brookside Academy.
            if (i % 3 != 0) job.client_name = std::string(towns[i % 6]) + " " + kinds[(i / 6) % 5];
            // Days stop at 28, so each date exists in whichever month it falls. For i = 13 the
            // date is 14 February 2025.
            job.shoot_date = CalendarDate::make(2024 + i % 3, 1 + i % 12, 1 + i % 28);
            job.estimated_subjects = static_cast<std::uint32_t>(50 + i % 400);
            list.push_back(std::move(job));
        }
        h.hold(std::move(list));
        h.pulled_at_ms = 1'780'000'000'000;
        return h;
    }();
    return made;
}

void BM_JobsViewPerKeystroke(benchmark::State& state) {
    const std::string word = "brookside";
    std::size_t typed = 1;
    for (auto _ : state) {
        // The day is fixed, so the view does not change with the date of the run.
        auto view = jobs::drawn(held(), "2025-06-01", word.substr(0, typed));
        // Keeps the compiler from dropping a view that nothing reads.
        benchmark::DoNotOptimize(view);
        // The length runs from 1 to 9 and then back to 1, so the empty query is left to its own
        // benchmark below.
        typed = typed % word.size() + 1;
    }
}
BENCHMARK(BM_JobsViewPerKeystroke)->Unit(benchmark::kMicrosecond);

void BM_JobsViewTwoWords(benchmark::State& state) {
    for (auto _ : state) {
        auto view = jobs::drawn(held(), "2025-06-01", "oak prim");
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_JobsViewTwoWords)->Unit(benchmark::kMicrosecond);

void BM_JobsViewNoQuery(benchmark::State& state) {
    for (auto _ : state) {
        auto view = jobs::drawn(held(), "2025-06-01", "");
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_JobsViewNoQuery)->Unit(benchmark::kMicrosecond);

}  // namespace
