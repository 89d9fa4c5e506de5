/*
 * Times three things on a made-up picture day: building the photos view, the match alone, and the
 * view together with its JSON text. Each benchmark builds one Day before its timed loop, so only
 * the calls inside the loop are measured. Day fills its members in order, because the later ones
 * point at the earlier ones: events are merged into the log, photos are placed around the taps,
 * and the match runs on both before the view's inputs are tied together.
 */
#include <benchmark/benchmark.h>

#include <random>

#include "core/match/photos_view.hpp"
#include "wire/records.hpp"
#include "core/match/tests/support/match_fixture.hpp"

namespace {

using namespace zev;
using namespace zev::event::testing;
using namespace zev::matching::testing;

// A picture day of `photos` photos: 2 phones with 1,000 taps each (every
// 50th a group tap, resumes and a stop now and then), 2 bodies per phone,
// photos in bursts after each tap, a code on every 40th, and 10,000 standing
// decision lines.
struct Day {
    event::MergedLog log;
    clock::Phones phones;
    // Starts out holding an error; the constructor puts the real calibration in once the bodies
    // are known.
    clock::Calibrated calibrated{std::unexpected(clock::ClockError{}), {}, {}};
    matching::JobSources sources;
    std::optional<matching::Matching> matched;
    // Holds pointers to phones, calibrated and matched of the same Day, as sources does to log and
    // the calibration. A copied or moved Day would still point into the old one.
    matching::ViewInputs in;

    explicit Day(int photos) {
        // The fixed seed gives the same day on each run, so timings can be compared.
        std::mt19937_64 random(5);
        std::vector<event::LogEvent> events;
        std::vector<std::vector<std::int64_t>> tap_times(2);
        clock::Calibration calibration;
        for (int phone = 0; phone < 2; ++phone) {
            const std::string device = "phone-" + std::to_string(phone);
            calibration.bodies.push_back(
                body_on("body-" + std::to_string(phone) + "a", device, std::int64_t{300} * phone));
            calibration.bodies.push_back(
                body_on("body-" + std::to_string(phone) + "b", device, std::int64_t{-150} * phone));
            phones.zones[DeviceId{device}] = 60;
            std::int64_t at = 1'700'000'000'000;
            std::uint64_t seq = 1;
            for (int t = 0; t < 1000; ++t) {
                // Taps lie 15 to just under 45 seconds apart, so a phone's 1,000 taps span a
                // little over eight hours.
                at += 15'000 + static_cast<std::int64_t>(random() % 30'000);
                tap_times[static_cast<std::size_t>(phone)].push_back(at);
                // Phone 0 takes the odd numbers and phone 1 the even ones. From t = 750 the
                // numbers start again, so the last 250 taps of a phone name subjects it has tapped
                // before.
                const auto subject = static_cast<std::int64_t>(1 + (t * 2 + phone) % 1500);
                events.push_back(
                    ev(device, seq, t % 50 == 49 ? group_tap(subject, "group") : tap({issued(subject)}), at));
                ++seq;
                if (t % 100 == 50) {
                    // seq has already moved on, so seq - 1 is the tap just written. The resume
                    // takes a number of its own, which keeps the sequence without gaps.
                    events.push_back(ev(device, seq, resume(seq - 1, 0), at + 500));
                    ++seq;
                }
            }
            events.push_back(ev(device, seq, session_end(seq - 1), at + 60'000));
        }
        std::ranges::sort(calibration.bodies, {}, &clock::BodyCalibration::body);
        log = event::merge(events);
        phones.log.value = log;
        calibrated.calibration = calibration;

        // Photos per tap, rounded up over the 2,000 taps: 1 for 1,000 photos, 5 for 10,000 and 25
        // for 50,000. With 1,000 photos the taps of phone 0 use them all up, and all come from its
        // b body.
        const int per_tap = std::max(1, photos / 2000 + (photos % 2000 ? 1 : 0));
        int n = 0;
        for (int phone = 0; phone < 2 && n < photos; ++phone) {
            for (const std::int64_t at : tap_times[static_cast<std::size_t>(phone)]) {
                for (int k = 0; k < per_tap && n < photos; ++k, ++n) {
                    const std::string body = "body-" + std::to_string(phone) + (k % 2 ? "a" : "b");
                    const std::int64_t offset = k % 2 ? 300 * phone : -150 * phone;
                    matching::ViewPhoto p;
                    // Counting from 100,000 keeps each number at six digits, so sorting by id as
                    // text is also sorting by number.
                    p.id = "IMG_" + std::to_string(100'000 + n);
                    p.tile = "zev-thumb://job/7/tile/" + p.id;
                    p.thumbnail = "zev-thumb://job/7/thumbnail/" + p.id;
                    p.large = "zev-thumb://job/7/large/" + p.id;
                    // The true moment lies from 1.5 seconds before the tap to just under 10.5
                    // seconds after it. The reading stores it less the body's offset, as that
                    // camera's own clock would show it.
                    const std::int64_t corrected = at - 1500 + static_cast<std::int64_t>(random() % 12'000);
                    p.reading = matching::ViewReading{BodyKey{body}, "Model", corrected - offset, 1, 6000, 4000};
                    in.photos.push_back(std::move(p));
                }
            }
        }
        std::ranges::sort(in.photos, {}, &matching::ViewPhoto::id);
        int row = 0;
        for (const auto& p : in.photos) {
            const bool code = (row++ % 40) == 0;
            sources.index.push_back(
                matching::IndexedPhoto{p.id, matching::Reading{p.reading->body, p.reading->shot_at_ms}, false, code});
            // row has already been counted up, so the codes name 1, 41, 81 and so on. It is odd
            // here, so the remainder is never 0.
            if (code) sources.tags.push_back(code_tag(p.id, {issued(row % 1500)}));
        }
        for (int line = 0; line < 10'000; ++line) {
            matching::StandingLine l;
            l.to = issued(line % 1500);
            l.from = {issued((line + 1) % 1500)};
            l.at_ms = line;
            // Names every fifth photo number. All 10,000 lines meet a photo in the largest run,
            // but only the first 200 do with 1,000 photos.
            in.standing.emplace("IMG_" + std::to_string(100'000 + line * 5), l);
        }
        sources.job = JobId{7};
        sources.journals.state = matching::JournalsRead{&log};
        sources.calibration = &*calibrated.calibration;
        auto m = matching::matching(sources);
        if (m) matched.emplace(std::move(*m));
        in.job = JobId{7};
        in.phones = &phones;
        in.calibrated = &calibrated;
        in.matching = matched ? &*matched : nullptr;
        in.phone_name = [](const DeviceId& d) -> std::optional<std::string> { return "Holder of " + d.text; };
        // Only an issued subject has a row key; any other reference gets none.
        in.row_key = [](const SubjectRef& r) -> std::optional<std::string> {
            if (const SubjectId* id = r.issued()) return "subject:" + std::to_string(id->value);
            return std::nullopt;
        };
    }
};

void build_view(benchmark::State& state) {
    const Day day(static_cast<int>(state.range(0)));
    std::size_t rows = 0;
    for (auto _ : state) {
        auto view = matching::photos_view(day.in);
        rows = view.photos.size();
        benchmark::DoNotOptimize(view.photos.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(build_view)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// The match the view runs, alone: the part of the view's time that is the matcher's.
void match_of_the_view(benchmark::State& state) {
    const Day day(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Runs on the input the Day's matching already holds, so preparing that input is not
        // timed.
        auto outcome = matching::assign(day.matched->input());
        benchmark::DoNotOptimize(outcome.assignments.data());
    }
}
BENCHMARK(match_of_the_view)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

void build_view_and_json(benchmark::State& state) {
    const Day day(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The view is built again in each pass, so the cost of the JSON is this time less that of
        // build_view.
        const std::string text = json::write_compact(wire::to_json(matching::photos_view(day.in)));
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(build_view_and_json)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace
