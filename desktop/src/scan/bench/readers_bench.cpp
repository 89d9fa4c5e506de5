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

#include "desktop/src/scan/exif.hpp"
#include "desktop/src/scan/preview.hpp"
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
        Bytes picture = encode_jpeg(6000, 4000, 80);
        Bytes thumbnail = encode_jpeg(160, 120, 80);
        for (int i = 0; i < corpus_files; ++i) {
            Exif exif;
            exif.make = "Canon";
            exif.model = i % 2 ? "Canon EOS R5" : "Canon EOS R6";
            exif.serial = fmt::format("{:012}", 100000 + i % 7);
            exif.date_time_original = fmt::format("2024:05:01 {:02}:{:02}:{:02}", 9 + i / 3600, i / 60 % 60, i % 60);
            exif.sub_sec = fmt::format("{:02}", i % 100);
            exif.orientation = static_cast<std::uint16_t>(1 + i % 8);
            exif.pixel_width = 6000;
            exif.pixel_height = 4000;
            exif.thumbnail = thumbnail;
            auto path = c.dir / fmt::format("IMG_{:04}.JPG", i);
            write_file(path, make_jpeg({.exif = exif, .image = picture}));
            c.paths.push_back(path);
        }
        return c;
    }();
    return made;
}

void ReadersReadMeta24MpJpegs(benchmark::State& state) {
    const auto& files = corpus();
    for (auto _ : state) {
        for (const auto& path : files.paths) {
            auto reading = scan::exif::read_meta(path, scan::Container::jpeg);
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
            auto thumb = scan::preview::embedded_thumbnail(path, scan::Container::jpeg);
            if (!thumb || !*thumb) state.SkipWithError("a generated file gave no thumbnail");
            benchmark::DoNotOptimize(thumb);
        }
    }
    state.counters["files_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * corpus_files, benchmark::Counter::kIsRate);
}
BENCHMARK(ReadersEmbeddedThumbnail24MpJpegs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
