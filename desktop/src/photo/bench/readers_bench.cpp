// Metadata reading over 1,000 generated 24-megapixel JPEGs (6000 x 4000,
// each with its own EXIF: model, serial, DateTimeOriginal, SubSec,
// orientation, an embedded thumbnail), reported as files per second.
//
// The files are written once per run into a fresh temporary directory that is
// removed at exit; with ZEV_BENCH_PHOTOS_DIR set they are written there and
// kept, so scripts/bench-compare can hand the same files to other readers.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "desktop/src/photo/exif.hpp"
#include "desktop/src/photo/preview.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"  // compiled in by fixtures_for_bench.cpp

namespace {

using namespace zev;
using namespace zev::testing;

constexpr int corpus_files = 1000;

struct Corpus {
    std::unique_ptr<FixtureDir> temporary;
    std::filesystem::path dir;
    std::vector<std::filesystem::path> paths;
};

const Corpus& corpus() {
    static const Corpus made = [] {
        Corpus c;
        if (const char* keep = std::getenv("ZEV_BENCH_PHOTOS_DIR"); keep && *keep) {
            c.dir = keep;
            std::filesystem::create_directories(c.dir);
        } else {
            c.temporary = std::make_unique<FixtureDir>();
            c.dir = c.temporary->path();
        }
        c.paths = write_camera_day(c.dir, corpus_files);
        return c;
    }();
    return made;
}

void ReadersReadMeta24MpJpegs(benchmark::State& state) {
    const auto& files = corpus();
    for (auto _ : state) {
        for (const auto& path : files.paths) {
            auto reading = photo::exif::read_meta(path, photo::Container::jpeg);
            if (!reading) state.SkipWithError("a generated file gave no reading");
            benchmark::DoNotOptimize(reading);
        }
    }
    state.counters["files_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * corpus_files, benchmark::Counter::kIsRate);
}
BENCHMARK(ReadersReadMeta24MpJpegs)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadersEmbeddedThumbnail24MpJpegs(benchmark::State& state) {
    const auto& files = corpus();
    for (auto _ : state) {
        for (const auto& path : files.paths) {
            auto thumb = photo::preview::embedded_thumbnail(path, photo::Container::jpeg);
            if (!thumb || !*thumb) state.SkipWithError("a generated file gave no thumbnail");
            benchmark::DoNotOptimize(thumb);
        }
    }
    state.counters["files_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * corpus_files, benchmark::Counter::kIsRate);
}
BENCHMARK(ReadersEmbeddedThumbnail24MpJpegs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
