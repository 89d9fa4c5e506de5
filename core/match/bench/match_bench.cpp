/*
 * Times `assign` over one synthetic day. `long_day` builds calibration, taps and findings first,
 * then derives each photo from the recorded tap times, so both halves must use the same body names
 * and offsets. The input is built once, outside the timed loop.
 */
#include <benchmark/benchmark.h>

#include <random>

#include "core/match/matcher.hpp"
#include "core/match/tests/support/match_fixture.hpp"

namespace {

using namespace zev;
using namespace zev::event::testing;
using namespace zev::matching::testing;

// A long day: 5 phones with 2,000 taps each, 2 bodies per phone, 50,000
// photos in bursts after each tap (some just before the next one), a few
// codes and a missing run of sequence numbers.
matching::MatchInput long_day() {
    // The fixed seed gives the same day on each run, so timings can be compared.
    std::mt19937_64 random(7);
    matching::MatchInput input;
    input.timeline.job = JobId{7};
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> tap_times;
    for (int phone = 0; phone < 5; ++phone) {
        const std::string device = "phone-" + std::to_string(phone);
        input.calibration.bodies.push_back(body_on("body-" + std::to_string(phone) + "a", device, 350 * phone));
        input.calibration.bodies.push_back(body_on("body-" + std::to_string(phone) + "b", device, -200 * phone));
        std::int64_t at = 1'700'000'000'000;
        std::vector<std::int64_t> times;
        for (std::uint64_t seq = 1; seq <= 2000; ++seq) {
            // Taps on one phone come 15,000 to 44,999 ms apart, so its times rise strictly with
            // `seq`.
            at += 15'000 + static_cast<std::int64_t>(random() % 30'000);
            times.push_back(at);
            input.timeline.taps.push_back(
                seq % 97 == 0 ? group_tap_at(device, seq, at, 1, "group")
                              : people_tap(device, seq, at, {issued(static_cast<std::int64_t>(seq % 1500))}));
        }
        tap_times.emplace_back(device, std::move(times));
    }
    input.findings = {seq_gap("phone-2", 700, 702)};
    // Mixes the phones into one list by instant, then id. `assign` keeps each phone's taps in that
    // same order and so finds them already sorted.
    std::ranges::sort(input.timeline.taps, [](const event::Tap& a, const event::Tap& b) {
        return std::tie(a.wall_ms, a.id) < std::tie(b.wall_ms, b.id);
    });
    int n = 0;
    for (int phone = 0; phone < 5; ++phone) {
        const auto& times = tap_times[static_cast<std::size_t>(phone)].second;
        for (std::size_t t = 0; t < times.size() && n < 50'000; ++t) {
            for (int k = 0; k < 5 && n < 50'000; ++k, ++n) {
                const std::string body = "body-" + std::to_string(phone) + (k % 2 ? "a" : "b");
                const std::int64_t offset = k % 2 ? 350 * phone : -200 * phone;
                // From 1,500 ms before the tap to 10,499 ms after it. Subtracting the offset below
                // gives the camera's own time, which `assign` corrects back: on phone 2 the offset
                // is 700 for body a and -400 for body b.
                const std::int64_t corrected = times[t] - 1500 + static_cast<std::int64_t>(random() % 12'000);
                input.frames.push_back(frame("IMG_" + std::to_string(n), body, corrected - offset));
                // Every fiftieth photo carries a code, 1,000 in all.
                if (n % 50 == 0) input.tags.push_back(code_tag("IMG_" + std::to_string(n), {issued(n % 1500)}));
            }
        }
    }
    return input;
}

void match_50k_photos_10k_taps(benchmark::State& state) {
    const auto input = long_day();
    for (auto _ : state) {
        auto outcome = matching::assign(input);
        benchmark::DoNotOptimize(outcome.assignments.size());
    }
}
BENCHMARK(match_50k_photos_10k_taps)->Unit(benchmark::kMillisecond);

}  // namespace
