// Planning a job: 20,000 photos from 4 bodies on 4 phones, 2,000 subjects
// tapped 8,000 times, and 10,000 decision lines reduced to the standing ones
// and applied to the plan, as commit reads a job.

#include <benchmark/benchmark.h>

#include <random>

#include "core/event/merge.hpp"
#include "core/event/tests/support/events.hpp"
#include "core/match/plan.hpp"
#include "desktop/src/scan/assign.hpp"

namespace {

using namespace zev;
using namespace zev::event::testing;

// One job's whole input, built once by big_job and then only read by the timed loop. The parts
// must agree: the frames' body keys match the calibration's, and the tags and lines name ids taken
// from the frames.
struct Job {
    event::MergedLog log;
    matching::Calibration calibration;
    std::vector<matching::Frame> frames;
    std::vector<matching::FrameTag> tags;
    std::vector<scan::Decision> lines;
};

// Each body gets one such segment, with every field but the offset left at its default.
matching::OffsetSegment seg_at_zero(std::int64_t offset_ms) {
    matching::OffsetSegment s;
    s.offset_ms = offset_ms;
    return s;
}

// The fixed seed gives every run the same job. All parts draw from one generator in turn, so an
// added or removed draw changes everything built after it.
Job big_job() {
    std::mt19937_64 random(11);
    Job job;
    std::vector<event::LogEvent> events;
    std::vector<std::vector<std::int64_t>> tap_times(4);
    for (int phone = 0; phone < 4; ++phone) {
        const std::string device = "phone-" + std::to_string(phone);
        job.calibration.bodies.push_back(matching::BodyCalibration{
            BodyKey{"body-" + std::to_string(phone)}, DeviceId{device}, {seg_at_zero(250 * phone)}});
        std::int64_t at = 1'700'000'000'000;
        // Declared outside the loop because the session end needs the next number, 2001, after the
        // last tap.
        std::uint64_t seq = 1;
        for (; seq <= 2000; ++seq) {
            at += 20'000 + static_cast<std::int64_t>(random() % 20'000);
            tap_times[static_cast<std::size_t>(phone)].push_back(at);
            // Each phone taps its own 500 subjects four times over: phone 0 starts at 5, 9, 13 and
            // reaches 1 at seq 500.
            const auto subject = static_cast<std::int64_t>(1 + (seq * 4 + static_cast<std::uint64_t>(phone)) % 2000);
            events.push_back(ev(device, seq, tap({issued(subject)}), at));
        }
        events.push_back(ev(device, seq, session_end(seq), at + 60'000));
    }
    job.log = event::merge(events);
    for (int n = 0; n < 20'000; ++n) {
        const auto phone = static_cast<std::size_t>(n % 4);
        const auto& times = tap_times[phone];
        const std::int64_t tapped = times[static_cast<std::size_t>(n / 4) % times.size()];
        // A photo falls from 1 s before its tap to just under 14 s after. Taps are at least 20 s
        // apart, so photos of neighbouring taps never overlap. The subtraction sets the body's
        // clock back by its calibration offset, 750 ms for phone 3.
        const std::int64_t shot =
            tapped - 1000 + static_cast<std::int64_t>(random() % 15'000) - 250 * static_cast<std::int64_t>(phone);
        job.frames.push_back(
            matching::Frame{"IMG_" + std::to_string(100000 + n), BodyKey{"body-" + std::to_string(phone)}, shot});
        // Tags 500 photos, all from body-0, with a subject other than the tapped one: n = 40
        // belongs to tap 11 of subject 45 but is tagged 41.
        if (n % 40 == 0)
            job.tags.push_back(
                matching::FrameTag{job.frames.back().id, matching::Tagged::subjects({issued(n % 2000 + 1)})});
    }
    // Photos are drawn with repeats, so several lines can name one photo and must be reduced.
    for (int n = 0; n < 10'000; ++n) {
        const auto& photo = job.frames[random() % job.frames.size()].id;
        scan::Decision line{photo,       scan::WireMovedTo(issued(static_cast<std::int64_t>(random() % 2000 + 1))),
                            {issued(1)}, std::nullopt,
                            n,           scan::DecisionKind::Moved};
        if (n % 7 == 0) line.to.reset();
        if (n % 11 == 0) line.kind = scan::DecisionKind::Confirmed;
        job.lines.push_back(std::move(line));
    }
    return job;
}

void plan_20k_photos_2k_subjects_10k_lines(benchmark::State& state) {
    const auto job = big_job();
    std::size_t delivered = 0;
    for (auto _ : state) {
        // Planned afresh in every pass, since the adjudication below consumes the plan. Merging
        // the log is setup and stays outside the timing.
        auto plan = matching::plan_with_evidence(job.log, JobId{7}, job.calibration, job.frames, {}, job.tags, 50);
        const auto adjudications = scan::assign::adjudications(job.lines);
        auto adjudicated = std::move(plan).value().adjudicated(adjudications, 50);
        // A failed adjudication counts as 0, so a zero "delivered" can mean failure.
        delivered = adjudicated ? adjudicated->deliveries.size() : 0;
        benchmark::DoNotOptimize(delivered);
    }
    state.counters["delivered"] = static_cast<double>(delivered);
}
BENCHMARK(plan_20k_photos_2k_subjects_10k_lines)->Unit(benchmark::kMillisecond);

}  // namespace
