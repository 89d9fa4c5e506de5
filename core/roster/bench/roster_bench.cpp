/*
 * Times the roster's search and its filter menu over a generated roster of 2,000, 10,000 and
 * 50,000 people. Both benchmarks build the roster before their timed loop starts, so the figures
 * leave out the cost of making it. The data follows from each person's index alone with no random
 * source, so runs at one size work on identical rows and can be compared.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "core/roster/listing.hpp"
#include "core/roster/narrowing.hpp"
#include "core/roster/search.hpp"

namespace zev::roster {
namespace {

// A district-like roster: schools of ~500 people, classes of ~25, a teacher
// per class, names drawn from small pools (some accented, some hyphenated),
// and one walk-up per 200 people.
struct District {
    std::vector<Listed> rows;
    std::vector<GroupDimension> dimensions;
};

// Subjects and walk-ups are gathered first, the dimension values are then read off the subjects,
// and only at the end are both lists moved into the rows.
District district(std::size_t people) {
    static constexpr std::array<std::string_view, 16> given = {
        "Anne", "Ben",  "Chlo\xc3\xa9", "David", "Emma",      "Felix", "Grace",      "Hugo",
        "Isla", "Jack", "Kate",         "Liam",  "Mary-Kate", "Noah",  "Zo\xc3\xab", "Olivia"};
    static constexpr std::array<std::string_view, 16> family = {
        "Smith",  "Jones",   "O'Neil",  "Brown",  "Taylor", "Wilson",   "Davies",   "Evans",
        "Thomas", "Johnson", "Roberts", "Walker", "Wright", "Robinson", "Thompson", "M\xc3\xbcller"};
    std::vector<Subject> subjects;
    std::vector<annex::WalkUp> walk_ups;
    subjects.reserve(people);
    for (std::size_t i = 0; i < people; ++i) {
        std::string school = "School " + std::to_string(i / 500);
        // Person 160 gets "1b": 160 / 25 is 6, which wraps to year 1, and 160 / 150 is 1, the
        // letter b. The 24 labels last 600 people, so none repeats within a school of 500, though
        // schools share them.
        std::string klass = std::to_string(1 + (i / 25) % 6) + static_cast<char>('a' + (i / 150) % 4);
        std::string teacher = "Teacher " + std::to_string(i / 25);
        std::string given_name(given[(i * 7) % given.size()]);
        // Adding i / 16 shifts the pairing every 16 people; without it a given name would always
        // meet the same family name, since both pools hold 16.
        std::string family_name = std::string(family[(i * 13 + i / 16) % family.size()]) + std::to_string(i % 97);
        std::vector<Group> groups{{"Institution", school}, {"Group", klass}, {"Teacher", teacher}};
        if (i % 200 == 199) {
            annex::WalkUp w;
            w.key = "walk-" + std::to_string(i);
            w.given_name = given_name;
            w.family_name = family_name;
            w.groups = std::move(groups);
            walk_ups.push_back(std::move(w));
        } else {
            subjects.push_back(
                Subject{SubjectId{static_cast<std::int64_t>(i + 1)}, given_name, family_name, std::move(groups)});
        }
    }
    District d;
    for (std::string_view field : {"Institution", "Group", "Teacher"}) {
        GroupDimension dim{std::string(field), std::nullopt, {}};
        // The dereference relies on every subject having been given all three fields above.
        for (const Subject& s : subjects) dim.values.push_back(*value_on(s.groups, field));
        std::sort(dim.values.begin(), dim.values.end());
        // unique drops only adjacent duplicates, so the sort has to come first.
        dim.values.erase(std::unique(dim.values.begin(), dim.values.end()), dim.values.end());
        d.dimensions.push_back(std::move(dim));
    }
    d.rows = Listed::everyone(std::move(subjects), std::move(walk_ups));
    return d;
}

// One call per keystroke while "smith" and then "anne mar" are typed.
void roster_search_find_per_keystroke(benchmark::State& state) {
    District d = district(static_cast<std::size_t>(state.range(0)));
    static constexpr std::array<std::string_view, 13> keystrokes = {
        "s", "sm", "smi", "smit", "smith", "a", "an", "ann", "anne", "anne ", "anne m", "anne ma", "anne mar"};
    // School 1 holds people 500 to 999, so it exists at every size run here; matches from other
    // schools land in elsewhere.
    const std::vector<Group> narrowing{{"Institution", "School 1"}};
    std::size_t next = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        auto found = search::find(d.rows, SubjectOrder::given_name, narrowing, keystrokes[next]);
        hits += found.selected.size() + found.elsewhere.size();
        benchmark::DoNotOptimize(found);
        // Each iteration is one keystroke, and the list starts again after the thirteenth.
        next = (next + 1) % keystrokes.size();
    }
    // kAvgIterations divides the total by the iteration count, giving mean hits per keystroke.
    state.counters["hits_per_keystroke"] =
        benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(roster_search_find_per_keystroke)->Arg(2000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void roster_filter_menu(benchmark::State& state) {
    District d = district(static_cast<std::size_t>(state.range(0)));
    Arrangement arrangement = Arrangement::everything(d.dimensions);
    for (auto _ : state) {
        auto menu = filter_menu(d.rows, arrangement);
        benchmark::DoNotOptimize(menu);
    }
}
BENCHMARK(roster_filter_menu)->Arg(2000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zev::roster
