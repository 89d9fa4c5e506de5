// Reading and compacting a job's photo rows: a 20,000-row "photos.jsonl"
// read into the physical index, and the index written back whole.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "desktop/src/scan/disk.hpp"

namespace {

using namespace zev::scan;

using zev::scan_dir::FileStamp;

using zev::scan_dir::ScanDir;

// Holds the same rows in memory and on disk, so that a benchmark can compare what it reads with
// the index or write the index again.
struct RowsOnDisk {
    std::filesystem::path root;
    // Only a starting value: the constructor points it into the temporary folder before anything
    // is written.
    ScanDir dir = ScanDir::at("/");
    Index index;

    explicit RowsOnDisk(int rows) {
        // mkdtemp replaces the X's in place, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "zev-scan-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        dir = ScanDir::at(root / "job");
        for (int i = 0; i < rows; ++i) {
            PhotoRow row;
            // Ids must be unique, as emplace would drop a repeated one and leave fewer rows. Row
            // 1234 becomes "Day 1/IMG_11234.JPG", with 1,000 rows to a folder.
            row.id = "Day " + std::to_string(i / 1000) + "/IMG_" + std::to_string(10000 + i) + ".JPG";
            row.size = 24'000'000 + static_cast<std::uint64_t>(i);
            row.mtime_ms = 1714557600000 + i;
            row.stamp = FileStamp{FileStamp::Unix{2049, 1'000'000 + static_cast<std::uint64_t>(i), 1714557600, i}};
            row.meta =
                zev::photo::PhotoMeta{"Canon EOS R5", "012345678901", 1714557600000 + i * 250, true, 1, 8192, 5464};
            row.thumb = ThumbState{ThumbState::Made{TileSource::header}};
            row.tag = zev::photo::TagState::untagged();
            row.read_by = 2;
            index.emplace(row.id, row);
        }
        (void)disk::create_dir(dir.path());
        (void)disk::compact(dir, index);
    }
    // Removes the root, and with it the job folder inside.
    ~RowsOnDisk() { std::filesystem::remove_all(root); }
};

void scan_dir_read_physical_index(benchmark::State& state) {
    RowsOnDisk rows(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto index = disk::read_physical_index(rows.dir);
        // Compares row counts only, not contents. It also catches a failed write in the
        // constructor, whose results are dropped.
        if (!index || index->size() != rows.index.size()) state.SkipWithError("the rows did not read back");
        benchmark::DoNotOptimize(index);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // The size is taken while rows is still alive, because its destructor deletes the file.
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(rows.dir.file("photos.jsonl"))));
}
BENCHMARK(scan_dir_read_physical_index)->Arg(20'000)->Unit(benchmark::kMillisecond);

// The constructor has already compacted once, so each timed pass writes the same index to a folder
// already in use.
void scan_dir_compact(benchmark::State& state) {
    RowsOnDisk rows(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (!disk::compact(rows.dir, rows.index)) state.SkipWithError("the rows could not be written");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(scan_dir_compact)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
