/*
 * Times candidates, calibrate_job and view over one generated job, first singly or in part and
 * then together. Each benchmark builds the job before its timed loop, so making the photos is not
 * measured. The results go to DoNotOptimize so that the compiler cannot drop the work.
 */
#include <benchmark/benchmark.h>

#include <random>

#include <fmt/format.h>

#include "core/clock/candidates.hpp"
#include "core/clock/tests/support/clock_fixture.hpp"
#include "core/clock/view.hpp"

namespace {

using namespace zev;
using namespace zev::clock;
using namespace zev::clock::testing;

constexpr std::int64_t day0 = 20'000 * day_ms;
constexpr std::int64_t hour = 3'600'000;

// A two-day picture day: three phones making 50 passes, eight bodies shooting
// 20,000 photos, a screen photo per body near most passes and some blanks.
struct Job {
    Photos photos;
    Phones phones;
    std::vector<Input> inputs;
};

Job job_of_20k() {
    // The fixed seed gives each benchmark the same job. Every pick advances the one generator, so
    // adding or reordering picks changes the data that follows.
    std::mt19937 rng(2024);
    auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    std::vector<Pass> passes;
    for (int i = 0; i < 50; ++i) {
        const std::string device = fmt::format("phone-{}", i % 3);
        // Passes alternate between the two days, ten minutes further on each time. Pass 49 falls
        // on the second day at 8:00 plus 490 minutes, which is 16:10.
        passes.push_back(pass(device, day0 + (i % 2) * day_ms + 8 * hour + i * 10 * 60'000, 60));
    }
    Job job{{}, phones_with(passes), {}};
    for (int i = 0; i < 20'000; ++i) {
        const std::string id = fmt::format("folder/IMG_{:05}.JPG", i);
        const std::string body = fmt::format("body-{}", i % 8);
        // Shots fall on multiples of 60 ms within the ten hours from 8:00: the pick goes up to
        // 600,000, and 60 times that is 36,000,000 ms.
        const std::int64_t shot = day0 + (i % 2) * day_ms + 8 * hour + 60 * pick(0, 10 * hour / 60);
        job.photos.emplace(id, shot_photo(id, body, shot, i % 7 == 0 ? CodeSeen::none : CodeSeen::untried));
    }
    int screen = 0;
    for (const Pass& p : passes) {
        for (int b = 0; b < 8; ++b) {
            // One pick in five skips the body, so about 320 of the 400 pairs of pass and body get
            // a screen photo.
            if (pick(0, 4) == 0) continue;
            const std::string id = fmt::format("screens/S_{:04}.JPG", screen++);
            const std::int64_t shot = p.local_ms() + pick(-60'000, 60'000);
            job.photos.emplace(id, screen_photo(id, fmt::format("body-{}", b), shot, shot - hour + pick(0, 2000),
                                                "s-" + p.mark.device_id.text));
        }
    }
    // Photo 42 is divisible by 7, so it is one of those made with CodeSeen::none.
    job.inputs.push_back(designated("folder/IMG_00042.JPG"));
    return job;
}

void calibration_candidates_20k(benchmark::State& state) {
    const Job job = job_of_20k();
    for (auto _ : state) {
        auto chosen = candidates(job.photos, job.phones);
        benchmark::DoNotOptimize(chosen.size());
    }
}
BENCHMARK(calibration_candidates_20k)->Unit(benchmark::kMillisecond);

void calibration_view_20k(benchmark::State& state) {
    const Job job = job_of_20k();
    // Calibrated once outside the loop, so the figure is for drawing alone.
    const Calibrated calibrated = calibrate_job(job.photos, job.inputs, {}, job.phones);
    for (auto _ : state) {
        auto drawn = view(job.photos, job.phones, calibrated, nullptr);
        benchmark::DoNotOptimize(drawn.attention);
    }
}
BENCHMARK(calibration_view_20k)->Unit(benchmark::kMillisecond);

// What the photo sheet does each time: calibrate the job, then draw the view.
void calibration_job_and_view_20k(benchmark::State& state) {
    const Job job = job_of_20k();
    for (auto _ : state) {
        const Calibrated calibrated = calibrate_job(job.photos, job.inputs, {}, job.phones);
        auto drawn = view(job.photos, job.phones, calibrated, nullptr);
        benchmark::DoNotOptimize(drawn.attention);
    }
}
BENCHMARK(calibration_job_and_view_20k)->Unit(benchmark::kMillisecond);

// The whole figure the budget is set for: candidates, calibration and view.
void calibration_candidates_and_view_20k(benchmark::State& state) {
    const Job job = job_of_20k();
    for (auto _ : state) {
        // The chosen candidates are not passed on to calibrate_job; the two are merely timed
        // together.
        auto chosen = candidates(job.photos, job.phones);
        const Calibrated calibrated = calibrate_job(job.photos, job.inputs, {}, job.phones);
        auto drawn = view(job.photos, job.phones, calibrated, nullptr);
        benchmark::DoNotOptimize(chosen.size());
        benchmark::DoNotOptimize(drawn.attention);
    }
}
BENCHMARK(calibration_candidates_and_view_20k)->Unit(benchmark::kMillisecond);

}  // namespace
