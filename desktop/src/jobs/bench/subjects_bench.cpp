/*
 * Times the drawing of the subjects page for jobs of 2,000, 10,000 and 50,000 people, once as the
 * view alone and once with its JSON text. Both benchmarks build their made-up job before the timed
 * loop and only read it there. Each iteration asks one question from the list of keystrokes and
 * goes back to the first after the last, so the time shown is an average over short, long and
 * empty queries.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "desktop/src/jobs/subjects.hpp"

namespace zev::jobs {
namespace {

// A district-like job as the subjects page holds it: schools of ~500 people,
// classes of ~25 with a teacher each, names from small pools (some accented,
// some hyphenated), about half the people tapped and one in fifty flagged.
Opened district(std::size_t people) {
    static constexpr std::array<std::string_view, 16> given = {
        "Anne", "Ben",  "Chlo\xc3\xa9", "David", "Emma",      "Felix", "Grace",      "Hugo",
        "Isla", "Jack", "Kate",         "Liam",  "Mary-Kate", "Noah",  "Zo\xc3\xab", "Olivia"};
    static constexpr std::array<std::string_view, 16> family = {
        "Smith",  "Jones",   "O'Neil",  "Brown",  "Taylor", "Wilson",   "Davies",   "Evans",
        "Thomas", "Johnson", "Roberts", "Walker", "Wright", "Robinson", "Thompson", "M\xc3\xbcller"};
    std::vector<roster::Subject> subjects;
    subjects.reserve(people);
    Opened opened;
    for (std::size_t i = 0; i < people; ++i) {
        // Person 1234 lands in School 2, class 2a, with Teacher 49. The class names repeat after
        // 600 people, so the same name occurs in several schools.
        std::string school = "School " + std::to_string(i / 500);
        std::string klass = std::to_string(1 + (i / 25) % 6) + static_cast<char>('a' + (i / 150) % 4);
        std::string teacher = "Teacher " + std::to_string(i / 25);
        SubjectId id{static_cast<std::int64_t>(i + 1)};
        // The i / 16 term shifts the family names by one after every 16 people. Without it each
        // given name would always meet the same family name, as both pools hold 16.
        subjects.push_back(
            roster::Subject{id,
                            std::string(given[(i * 7) % given.size()]),
                            std::string(family[(i * 13 + i / 16) % family.size()]) + std::to_string(i % 97),
                            {{"Institution", school}, {"Group", klass}, {"Teacher", teacher}}});
        if (i % 2 == 0)
            opened.taps[SubjectRef(id)] = roster::drawing::Tapped{1 + static_cast<std::uint32_t>(i % 3), 1000};
        // A multiple of 50 is even, so each flagged person is tapped as well.
        if (i % 50 == 0) opened.flags[SubjectRef(id)] = {event::FlagKind::absent};
    }
    for (std::string_view field : {"Institution", "Group", "Teacher"}) {
        roster::GroupDimension dimension{std::string(field), std::nullopt, {}};
        // The value is taken without a check, which holds because each subject above is given all
        // three groups. A field added to this list must be added there too.
        for (const roster::Subject& s : subjects) dimension.values.push_back(*value_on(s.groups, field));
        // unique drops only neighbours that are equal, so the sort has to come first. For 2,000
        // people this leaves 4 schools, 24 classes and 80 teachers.
        std::sort(dimension.values.begin(), dimension.values.end());
        dimension.values.erase(std::unique(dimension.values.begin(), dimension.values.end()), dimension.values.end());
        opened.dimensions.push_back(std::move(dimension));
    }
    // The subjects are moved away here, so the dimensions above must be gathered before this line.
    opened.listed = roster::Listed::everyone(std::move(subjects), {});
    opened.login = "bench";
    opened.job = JobId{7};
    opened.studio = StudioId{3};
    opened.journals = JournalsRead::read(0);
    // Comes last, when every field set here is in place.
    opened.prepare();
    return opened;
}

// The questions of one search: "smith" then "anne mar" typed a key at a time
// into a list narrowed to one school and sectioned by class.
constexpr std::array<std::string_view, 14> keystrokes = {"",   "s",   "sm",   "smi",   "smit",   "smith",   "a",
                                                         "an", "ann", "anne", "anne ", "anne m", "anne ma", "anne mar"};

// School 1 holds people 500 to 999, so the smallest job of 2,000 already fills it, and the filter
// keeps 500 people at each size.
Asked question(std::string_view query) {
    return Asked{std::string(query), {{"Institution", "School 1"}}, ipc::SubjectOrderDto::given_name, "Group"};
}

void subjects_view_per_keystroke(benchmark::State& state) {
    const Opened opened = district(static_cast<std::size_t>(state.range(0)));
    std::size_t next = 0;
    for (auto _ : state) {
        SubjectsView view = drawn(opened, question(keystrokes[next]));
        benchmark::DoNotOptimize(view);
        next = (next + 1) % keystrokes.size();
    }
}
BENCHMARK(subjects_view_per_keystroke)->Arg(2000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same with the reply written as the JSON text the page receives.
void subjects_view_json_per_keystroke(benchmark::State& state) {
    const Opened opened = district(static_cast<std::size_t>(state.range(0)));
    std::size_t next = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = write_text(drawn(opened, question(keystrokes[next])));
        bytes += text.size();
        benchmark::DoNotOptimize(text);
        next = (next + 1) % keystrokes.size();
    }
    // The total is divided by the number of iterations, so the counter shows the mean size of one
    // reply in bytes.
    state.counters["reply_bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(subjects_view_json_per_keystroke)->Arg(2000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zev::jobs
