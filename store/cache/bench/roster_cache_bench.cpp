/*
 * Times a 10,000-subject roster being written and read back through the roster cache in a
 * temporary directory. Building the roster happens before the loop and removal after it, so
 * neither is timed.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/sealed/tests/support/test_sealer.hpp"
#include "store/cache/roster_cache.hpp"

namespace {

using namespace zev;

// Seal, atomic write with its read-back and open, then a reader's open: the
// roster download's whole cost for a large school.
void roster_cache_seal_write_verify_open_10k(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zev-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside the string it is given, so pattern must be writable.
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    const auto path = store::cache::roster_cache::roster_path(dir, JobId{1});
    const sealed::SealingKey key = sealed::testing::key_filled(3);

    sealed::roster_cache::CachedRoster roster;
    roster.account = "bench";
    roster.job = JobId{1};
    for (int i = 0; i < 10000; ++i) {
        // Ids run from 100000 to 109999, and i % 40 spreads the subjects over 40 class names.
        roster.roster.subjects.push_back(
            zev::roster::Subject{SubjectId{100000 + i},
                                 "Given" + std::to_string(i),
                                 "Family" + std::to_string(i),
                                 {{"Class", "Class " + std::to_string(i % 40)}, {"Year", "7"}}});
    }
    std::uint8_t fill = 1;
    for (auto _ : state) {
        // fill wraps to 0 after 255, and | 1 makes each fill odd, so it is never zero: 1, 3, 3, 5
        // and so on.
        auto written =
            store::cache::roster_cache::write(path, roster, key, sealed::testing::nonce_filled(fill++ | 1), false);
        auto read = store::cache::roster_cache::read(path, key, "bench", JobId{1});
        if (!written || !read) state.SkipWithError("the roster did not round-trip");
        benchmark::DoNotOptimize(read);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(roster_cache_seal_write_verify_open_10k)->Unit(benchmark::kMillisecond);

}  // namespace
