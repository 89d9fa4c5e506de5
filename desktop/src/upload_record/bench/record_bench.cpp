// Appending to upload records of 100 and 100,000 rows (an append reads only
// the file's tail, so its cost must not grow with the record), with and
// without a torn last line to mend, and replaying a 100,000-row record.
// Records live on /dev/shm where there is one, so the full sync after each
// append costs nothing and the figures show the record's own work.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/src/upload_record/upload_ledger.hpp"

namespace {

using namespace zev::upload::ledger;

// The parse result is dereferenced unchecked, so this literal has to remain a valid id.
const PhotoId photo = *PhotoId::parse("0f8fad5b-d9cb-469f-a165-70867728950e");

// Gives the same event for the same number, so records of a given size have the same content on
// each run. The kind follows i % 6 and the frame i % 5000: 7 gives an `Answered` for IMG_7.jpg.
Event event_at(std::int64_t i) {
    std::string frame = "IMG_" + std::to_string(i % 5000) + ".jpg";
    switch (i % 6) {
        case 0:
            // For i = 906 this is IMG_906.jpg in album 6, "Class 6", with order 906 % 900 + 1 = 7.
            return Event::Sending{frame,
                                  AlbumId{i % 20},
                                  frame,
                                  std::string(64, 'a'),
                                  {4000000, 1},
                                  {4000100, 2},
                                  std::nullopt,
                                  static_cast<std::uint32_t>(i % 900 + 1),
                                  "Class " + std::to_string(i % 20)};
        case 1:
            return Event::Answered{frame, photo};
        case 2:
            return Event::Filed{frame, photo, {PasswordId{i}, PasswordId{i + 1}}};
        case 3:
            return Event::ReadBack{frame, photo, {PasswordId{i}}};
        case 4:
            return Event::Spent{4000000, 800};
        default:
            return Event::ReadBackDue{frame, photo, false};
    }
}

// Owns a temporary directory holding a record of exactly `rows` lines and removes it at the end of
// the benchmark.
struct RecordDir {
    std::filesystem::path dir;
    explicit RecordDir(std::int64_t rows) {
        std::string base =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        // `mkdtemp` overwrites the six X characters in place, so it needs a writable string.
        std::string pattern = base + "/zev-record-bench-XXXXXX";
        dir = ::mkdtemp(pattern.data());
        std::ofstream out(dir / "upload.jsonl", std::ios::binary);
        out << write_row({1, Event::Begun{static_cast<std::uint64_t>(rows)}}) << '\n';
        // Starts at 1 because the `Begun` row is already written: 100 rows are that one and 99
        // more.
        for (std::int64_t i = 1; i < rows; ++i) out << write_row({i, event_at(i)}) << '\n';
    }
    ~RecordDir() {
        // The `error_code` overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

void BM_Append(benchmark::State& state) {
    RecordDir record(state.range(0));
    UploadLedger ledger(record.dir);
    // Built once outside the loop, so making the event is not part of the measured time.
    const Event one = event_at(1);
    for (auto _ : state) {
        if (!ledger.append(std::span(&one, 1), 2)) state.SkipWithError("append failed");
    }
}
BENCHMARK(BM_Append)->Arg(100)->Arg(100000);

void BM_AppendMendingATornLine(benchmark::State& state) {
    RecordDir record(state.range(0));
    UploadLedger ledger(record.dir);
    const Event one = event_at(1);
    // A `Sending` row cut after 90 bytes and left without its line feed, as an interrupted write
    // would leave it.
    const std::string torn = write_row({3, event_at(0)}).substr(0, 90);
    for (auto _ : state) {
        state.PauseTiming();
        // The temporary stream closes at the end of this statement, so the torn bytes are in the
        // file before timing resumes. They are added anew in each round because the append mends
        // them.
        std::ofstream(record.dir / "upload.jsonl", std::ios::binary | std::ios::app) << torn;
        state.ResumeTiming();
        if (!ledger.append(std::span(&one, 1), 2)) state.SkipWithError("append failed");
    }
}
BENCHMARK(BM_AppendMendingATornLine)->Arg(100)->Arg(100000);

void BM_Replay(benchmark::State& state) {
    RecordDir record(state.range(0));
    UploadLedger ledger(record.dir);
    for (auto _ : state) {
        auto read = ledger.read();
        if (!read) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(read);
    }
    // Counts rows, not replays, so the report gives rows per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Replay)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
