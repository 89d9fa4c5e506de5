/*
 * Times two journal operations against a job directory on disk: reading and tallying all its
 * journals, and appending a flag. Both benchmarks build a JobDir before their timed loop, so
 * generating the files is not measured. The generated journals, the directory name and the keys
 * passed to the store must agree on job 7, studio 3, device "D" and "person-1".
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>

#include "core/event/tests/support/events.hpp"
#include "store/journal/operations.hpp"

namespace {

using namespace zev;
using namespace zev::event::testing;
using zev::store::journal::EventStamp;
using zev::store::journal::JournalSite;

const EventStamp bench_stamp{BootId{"boot"}, 1700000000000, 60, 42};

// Encodes a header and then events numbered from 1 without gaps, one second apart. Subjects repeat
// after 2,000, and each 13th event is a flag, so 10,000 events hold 769 flags and 9,231 taps.
std::string journal_bytes(const std::string& device, std::uint64_t events) {
    std::string out = journal::encode(journal::Header{"zev.device-journal", 5, JobId{7}, StudioId{3}, DeviceId{device},
                                                      PersonId{"person-1"}})
                          .value();
    for (std::uint64_t seq = 1; seq <= events; ++seq) {
        const auto subject = static_cast<std::int64_t>(seq % 2000);
        event::LogEventKind kind = seq % 13 == 0
                                       ? flag(issued(subject), event::FlagKind::absent, event::FlagState::raised)
                                       : tap({issued(subject)});
        out += journal::encode(ev(device, seq, std::move(kind), 1700000000000 + static_cast<std::int64_t>(seq) * 1000))
                   .value();
    }
    return out;
}

// A job directory with this device's journal and four peers, 10,000 events each.
struct JobDir {
    std::filesystem::path root;
    std::filesystem::path dir;
    JobDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zev-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        dir = root / "7";
        // The streams below create files but no folders, so both levels must exist first.
        std::filesystem::create_directories(dir / "peers");
        std::ofstream(dir / "journal.jsonl", std::ios::binary) << journal_bytes("D", 10000);
        for (int p = 1; p <= 4; ++p) {
            const std::string device = "peer-" + std::to_string(p);
            const std::string bytes = journal_bytes(device, 10000);
            std::ofstream(dir / "peers" / (device + ".jsonl"), std::ios::binary) << bytes;
            // The state describes the peer file as a single batch ending at its exact byte length,
            // so it has to be written from the same bytes as the file.
            std::ofstream(dir / "peers" / (device + ".state"), std::ios::binary)
                << "{\"device\":\"" << device << "\",\"file\":\"" << device << ".jsonl\",\"generation\":1,"
                << "\"batches\":[{\"index\":0,\"end\":" << bytes.size() << ",\"sha256\":\"00\"}],\"frozen\":false}";
        }
    }
    ~JobDir() { std::filesystem::remove_all(root); }
};

void store_job_reading_and_tally_5x10k(benchmark::State& state) {
    JobDir job;
    for (auto _ : state) {
        auto reading = store::journal::job_reading(job.dir, JobId{7}, DeviceId{"D"});
        auto tally =
            tally::job_tally(*reading.value().log, event::SessionKey{JobId{7}, DeviceId{"D"}}, PersonId{"person-1"});
        // Using the result keeps the compiler from dropping the work being timed.
        benchmark::DoNotOptimize(tally.subjects.size());
    }
}
BENCHMARK(store_job_reading_and_tally_5x10k)->Unit(benchmark::kMillisecond);

void store_append_flags_synced(benchmark::State& state) {
    JobDir job;
    const JournalSite site{job.dir, JobId{7}, StudioId{3}, DeviceId{"D"}, PersonId{"person-1"}};
    std::int64_t subject = 0;
    for (auto _ : state) {
        // Each pass flags a new subject, 1 to 20 with the count fixed below, so no pass repeats
        // the flag of an earlier one.
        auto flagged =
            store::journal::append_flags(site, false, issued(++subject % 2000), event::FlagKind::needs_review,
                                         event::FlagState::raised, bench_stamp);
        benchmark::DoNotOptimize(flagged.has_value());
    }
}
// A fixed count keeps the library from choosing its own number of passes, each of which adds to
// the work done on disk.
BENCHMARK(store_append_flags_synced)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
