/*
 * Measures how fast journal::replay reads a journal of 50,000 generated events held in memory.
 */
#include <benchmark/benchmark.h>

#include "core/event/tests/support/events.hpp"
#include "core/journal/replay.hpp"

namespace {

using namespace zev;
using namespace zev::event::testing;

// Writes a header, then events with seq 1 to `events`, one second apart. Every tenth is a flag, so
// 50,000 events give 5,000 flags and 45,000 taps. Issued ids cycle through 0 to 499, while each
// tap names a fresh walk-up.
std::string journal_of(std::uint64_t events) {
    std::string file = journal::encode(journal::Header{"zev.device-journal", 5, JobId{7}, StudioId{3}, DeviceId{"D"},
                                                       PersonId{"person-1"}})
                           .value();
    for (std::uint64_t seq = 1; seq <= events; ++seq) {
        auto kind = seq % 10 == 0 ? flag(issued(static_cast<std::int64_t>(seq % 500)), event::FlagKind::needs_review,
                                         event::FlagState::raised)
                                  : tap({issued(static_cast<std::int64_t>(seq % 500)), walk_up("D", seq)});
        file += journal::encode(
                    ev("D", seq, std::move(kind), 1700000000000 + static_cast<std::int64_t>(seq) * 1000, "person-1"))
                    .value();
    }
    return file;
}

void journal_replay_50k(benchmark::State& state) {
    // Built outside the timed loop, so encoding does not count.
    const std::string file = journal_of(50000);
    for (auto _ : state) {
        auto replayed = journal::replay(file);
        benchmark::DoNotOptimize(replayed.records.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
    // The library multiplies this per-iteration figure by the iteration count and divides by the
    // elapsed time.
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(file.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(journal_replay_50k)->Unit(benchmark::kMillisecond);

}  // namespace
