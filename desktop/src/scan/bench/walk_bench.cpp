// Walking a job's folder of 1,000, 10,000 and 50,000 unchanged photo files
// on tmpfs: the first walk digests every file; the rescan reuses the stored
// digests on matching unix stamps and so reads no file content. "bytes_read"
// is the process's read-call byte count per walk (catalog and record files
// included); "seconds_per_file" shows whether the cost per file stays flat
// as the folder grows. Also `expand_codes` over catalogs of the same sizes.
// ZEV_BENCH_WALK_DIR names a folder to build the walked folders in (one per
// size, kept afterwards, for scripts/bench-compare to walk with `find`).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/domain/access_code.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/catalog_cache.hpp"
#include "desktop/src/scan/sources.hpp"
#include "desktop/src/scan/upload_record.hpp"
#include "desktop/tests/support/volume_image.hpp"  // compiled in by fixtures_for_bench.cpp

namespace {

using namespace zev::scan;

using zev::scan_dir::ScanDir;

std::int64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

struct PhotoFolder {
    std::filesystem::path root;
    ScanDir dir = ScanDir::at("/");
    LedgerRowsOnDisk ledger;
    ::zev::scan::UploadRecordOnDisk upload;
    std::int64_t content_bytes = 0;
    CatalogCache catalogs;

    bool kept = false;

    explicit PhotoFolder(int files) {
        if (const char* told = std::getenv("ZEV_BENCH_WALK_DIR"); told && *told && files > 0) {
            root = std::filesystem::path(told) / std::to_string(files);
            std::filesystem::remove_all(root);
            std::filesystem::create_directories(root);
            kept = true;
        } else {
            std::string pattern = "/dev/shm/zev-walk-bench-XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr) {
                pattern = (std::filesystem::temp_directory_path() / "zev-walk-bench-XXXXXX").string();
                (void)::mkdtemp(pattern.data());
            }
            root = pattern;
        }
        dir = ScanDir::at(root / "scan");
        std::string body(4096, 'p');
        for (int i = 0; i < files; ++i) {
            std::filesystem::path folder = root / "photos" / ("Day " + std::to_string(i / 1000));
            std::filesystem::create_directories(folder);
            body.replace(0, 8, std::to_string(10'000'000 + i));
            std::ofstream(folder / ("IMG_" + std::to_string(10000 + i) + ".JPG"), std::ios::binary) << body;
            content_bytes += static_cast<std::int64_t>(body.size());
        }
        // Old enough that the first walk's digests keep their stamps, as a
        // job's photos copied in before its scan are.
        (void)::zev::testing::wait_until_settled(root / "photos");
        ScanFile file;
        file.folder = root / "photos";
        (void)disk::write_scan_file(dir, file);
    }
    ~PhotoFolder() {
        if (!kept) std::filesystem::remove_all(root);
    }

    // A walk as the scan service makes it: through the catalog it kept in
    // memory from the walk before, or (`cached` false) read from the file.
    bool walk_once(bool cached = true) {
        auto file = disk::read_scan_file(dir);
        const KeepGoing keep_going = [] { return true; };
        if (cached) {
            auto walked = catalogs.walk(dir, *file, walk::walk_while, keep_going, ledger, upload);
            return walked && *walked;
        }
        auto catalog = Catalog::of(dir, *file);
        if (!catalog) return false;
        auto walked = catalog->walk(dir, walk::walk_while, keep_going, ledger, upload);
        return walked && *walked;
    }
};

void per_file(benchmark::State& state) {
    const auto files = static_cast<double>(state.iterations() * state.range(0));
    state.counters["files_per_second"] = benchmark::Counter(files, benchmark::Counter::kIsRate);
    state.counters["seconds_per_file"] =
        benchmark::Counter(files, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void walk_first_walk(benchmark::State& state) {
    PhotoFolder folder(static_cast<int>(state.range(0)));
    std::int64_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(folder.dir.file("sources.json"));
        state.ResumeTiming();
        std::int64_t before = bytes_read_so_far();
        if (!folder.walk_once(false)) state.SkipWithError("the walk did not complete");
        read += bytes_read_so_far() - before;
    }
    per_file(state);
    state.counters["bytes_read"] = static_cast<double>(read) / static_cast<double>(state.iterations());
    state.counters["content_bytes"] = static_cast<double>(folder.content_bytes);
}
BENCHMARK(walk_first_walk)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The rescan as the scan service makes it, with the catalog of the walk
// before in memory; `walk_rescan_read` reads and parses "sources.json" each
// time, as after another process changed it.
void rescan(benchmark::State& state, bool cached) {
    PhotoFolder folder(static_cast<int>(state.range(0)));
    if (!folder.walk_once(cached)) state.SkipWithError("the first walk did not complete");
    std::int64_t read = 0;
    for (auto _ : state) {
        std::int64_t before = bytes_read_so_far();
        if (!folder.walk_once(cached)) state.SkipWithError("the rescan did not complete");
        read += bytes_read_so_far() - before;
    }
    per_file(state);
    state.counters["bytes_read"] = static_cast<double>(read) / static_cast<double>(state.iterations());
    state.counters["content_bytes"] = static_cast<double>(folder.content_bytes);
}
void walk_rescan(benchmark::State& state) { rescan(state, true); }
void walk_rescan_read(benchmark::State& state) { rescan(state, false); }
BENCHMARK(walk_rescan)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(walk_rescan_read)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Codes per photo turned into codes per file, over a walked catalog of
// that many photos, one code each; every tenth photo also has a copy in a
// second attached folder.
void walk_expand_codes(benchmark::State& state) {
    const int photos = static_cast<int>(state.range(0));
    PhotoFolder folder(0);
    auto file = disk::read_scan_file(folder.dir);
    Catalog catalog = Catalog::of(folder.dir, *file).value();
    catalog.add(folder.root / "copies");
    const zev::AccessCode code = zev::AccessCode::make("ABC").value();
    std::vector<zev::FrameCodes> codes;
    zev::DeliveredTo delivered;
    for (int i = 0; i < photos; ++i) {
        const std::string name = "Day " + std::to_string(i / 1000) + "/IMG_" + std::to_string(10000 + i) + ".JPG";
        catalog.sources[name] = Source{folder.root / "photos" / name, name, std::string(64, 'a'), false, true, {}};
        if (i % 10 == 0)
            catalog.sources["@" + name] =
                Source{folder.root / "copies" / name, name, std::string(64, 'a'), false, true, {}};
        codes.push_back({name, {code}});
        delivered[name] = {zev::SubjectId{i}};
    }
    if (!catalog.keep(folder.dir)) state.SkipWithError("the catalog was not kept");
    for (auto _ : state) {
        auto expanded = sources::expand_codes(folder.dir, folder.root / "photos", codes, delivered);
        if (!expanded ||
            expanded->first.size() != static_cast<std::size_t>(photos) + static_cast<std::size_t>((photos + 9) / 10))
            state.SkipWithError("the codes did not expand to every copy");
        benchmark::DoNotOptimize(expanded);
    }
    per_file(state);
}
BENCHMARK(walk_expand_codes)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
