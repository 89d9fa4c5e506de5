/*
 * Times event::merge and tally::job_tally apart from each other over the same made-up log of
 * 50,000 events. The log is built before the timed loops start, and the tally benchmark merges it
 * there too, so each figure covers one step only.
 */
#include <benchmark/benchmark.h>

#include "core/event/tests/support/events.hpp"
#include "core/tally/tally.hpp"

namespace {

using namespace zev;
using namespace zev::event::testing;

// 5 devices x 10,000 events: taps on a roster of 2,000 with a correction,
// a void and a flag now and then, and a session end on each device.
std::vector<event::LogEvent> five_devices() {
    std::vector<event::LogEvent> events;
    for (int d = 0; d < 5; ++d) {
        const std::string device = "device-" + std::to_string(d);
        for (std::uint64_t seq = 1; seq <= 10000; ++seq) {
            // 7 shares no factor with 2000, so 2000 consecutive events of a device name 2000
            // different subjects and each comes round five times. Device 1 starts at (7 + 13) %
            // 2000 = 20.
            const auto subject = static_cast<std::int64_t>((seq * 7 + static_cast<std::uint64_t>(d) * 13) % 2000);
            event::LogEventKind kind = tap({issued(subject)});
            // The order of the tests matters: 10000 is also a multiple of 50, and must become the
            // session end rather than a correction. Likewise 650, a multiple of 50 and 13, becomes
            // a correction.
            if (seq == 10000)
                kind = session_end(10000);
            else if (seq % 50 == 0)
                kind = correction(device, seq - 1, {issued(subject + 1)});
            else if (seq % 77 == 0)
                kind = void_of(device, seq - 2);
            else if (seq % 13 == 0)
                kind = flag(issued(subject), event::FlagKind::absent, event::FlagState::raised);
            events.push_back(ev(device, seq, std::move(kind), 1700000000000 + static_cast<std::int64_t>(seq) * 1000));
        }
    }
    return events;
}

void tally_job_tally_5x10k(benchmark::State& state) {
    const auto log = event::merge(five_devices());
    const event::SessionKey key{JobId{7}, DeviceId{"device-0"}};
    for (auto _ : state) {
        auto t = tally::job_tally(log, key, PersonId{"person-1"});
        benchmark::DoNotOptimize(t.subjects.size());
    }
}
BENCHMARK(tally_job_tally_5x10k)->Unit(benchmark::kMillisecond);

void tally_merge_5x10k(benchmark::State& state) {
    const auto events = five_devices();
    for (auto _ : state) {
        auto log = event::merge(events);
        benchmark::DoNotOptimize(log.events.size());
    }
}
BENCHMARK(tally_merge_5x10k)->Unit(benchmark::kMillisecond);

}  // namespace
