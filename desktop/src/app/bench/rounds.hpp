// What the scale benchmarks share: the sizes a list in the environment
// names, rounds that run the sizes in alternating order (ascending, then
// descending, ...), so that a load that rises or falls through a run weighs
// on every size alike, and the median and spread of each size's rounds.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace zev::app::bench_rounds {

// The sizes `variable` lists (comma-separated, else `fallback`), each at
// least `least`, ascending and each once.
inline std::vector<int> sizes_from(const char* variable, const std::string& fallback, int least) {
    std::vector<int> out;
    const char* told = std::getenv(variable);
    const std::string text = told ? told : fallback;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        if (const int n = std::atoi(text.substr(at, comma - at).c_str()); n > 0) out.push_back(std::max(n, least));
        at = comma + 1;
    }
    std::ranges::sort(out);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// ZEV_BENCH_ROUNDS, at least 1 (`fallback` unless told).
inline int rounds_from_env(int fallback) {
    const char* told = std::getenv("ZEV_BENCH_ROUNDS");
    return std::max(1, told ? std::atoi(told) : fallback);
}

// The order of the runs: every size once a round, the even rounds
// ascending and the odd ones descending.
inline std::vector<int> alternating(const std::vector<int>& sizes, int rounds) {
    std::vector<int> out;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0)
            out.insert(out.end(), sizes.begin(), sizes.end());
        else
            out.insert(out.end(), sizes.rbegin(), sizes.rend());
    }
    return out;
}

// The median, the least and the greatest of some figures.
struct Spread {
    double median = 0, least = 0, most = 0;
};
inline Spread spread_of(std::vector<double> figures) {
    if (figures.empty()) return {};
    std::ranges::sort(figures);
    const std::size_t n = figures.size();
    const double median = n % 2 == 1 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
    return {median, figures.front(), figures.back()};
}

// The growth from `from` to `to` in each round that timed both, round by
// round: the figures are in the order of the rounds.
inline std::vector<double> growths(const std::vector<double>& from, const std::vector<double>& to) {
    std::vector<double> out;
    for (std::size_t i = 0; i < std::min(from.size(), to.size()); ++i)
        if (from[i] > 0) out.push_back(to[i] / from[i]);
    return out;
}

// The load averages of /proc/loadavg: "1 5 15".
inline std::string load_now() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace zev::app::bench_rounds
