// The photo readers, one worker, over camera-like 24-megapixel JPEGs
// (6000 x 4000, textured and noisy, quality 92, 4:4:4 and 4:2:0, about 6 MB
// each; half carry an EXIF thumbnail): metadata, 160-px tiles with and
// without the embedded thumbnail, 512-px thumbnails and 2048-px previews,
// each reported as files per second.
//
// ZEV_BENCH_CAMERA_COUNT sets the count (200 unless set: about 1.2 GB); the
// files go into a fresh temporary directory removed at exit, or with
// ZEV_BENCH_CAMERA_DIR set into that directory and kept, split into
// "with-thumbnail/" and "without-thumbnail/" (and written only once), so
// scripts/bench-compare can hand the same files to exiftool and
// vipsthumbnail and time ours once per round.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "desktop/src/images/make.hpp"
#include "desktop/src/photo/exif.hpp"
#include "desktop/src/photo/preview.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"  // compiled in by fixtures_for_bench.cpp

namespace {

using namespace zev;
using namespace zev::testing;

struct Photo {
    std::filesystem::path path;
    std::uint8_t orientation = 1;
};

struct CameraCorpus {
    std::unique_ptr<FixtureDir> temporary;
    std::filesystem::path root;
    std::vector<Photo> with_thumbnail;
    std::vector<Photo> without_thumbnail;
    std::vector<Photo> all;
    std::filesystem::path out;  // the images made, outside the photo folders
};

int camera_count() {
    if (const char* count = std::getenv("ZEV_BENCH_CAMERA_COUNT"); count && *count)
        return std::max(4, std::atoi(count));
    return 200;
}

const CameraCorpus& camera_corpus() {
    static const CameraCorpus made = [] {
        CameraCorpus c;
        if (const char* keep = std::getenv("ZEV_BENCH_CAMERA_DIR"); keep && *keep) {
            c.root = keep;
        } else {
            c.temporary = std::make_unique<FixtureDir>();
            c.root = c.temporary->path();
        }
        c.out = c.root / "made";
        // A kept folder is written once: later runs (one per round) read the
        // same files. The photos are numbered as write_camera_like numbers
        // them: a thumbnail on 0 and 1 modulo 4, orientation 1 + i modulo 8.
        if (c.temporary == nullptr && std::filesystem::exists(c.root / ".made")) {
            std::filesystem::create_directories(c.out);
            std::vector<std::filesystem::path> names;
            for (const char* sub : {"with-thumbnail", "without-thumbnail"})
                for (const auto& entry : std::filesystem::directory_iterator(c.root / sub))
                    names.push_back(entry.path());
            std::ranges::sort(names, {}, [](const std::filesystem::path& p) { return p.filename(); });
            for (const auto& path : names) {
                const int i = std::atoi(path.stem().string().substr(4).c_str());
                Photo photo{path, static_cast<std::uint8_t>(1 + i % 8)};
                (i % 4 < 2 ? c.with_thumbnail : c.without_thumbnail).push_back(photo);
                c.all.push_back(photo);
            }
            return c;
        }
        const auto written = c.root / "written";
        std::filesystem::create_directories(written);
        std::filesystem::create_directories(c.root / "with-thumbnail");
        std::filesystem::create_directories(c.root / "without-thumbnail");
        std::filesystem::create_directories(c.out);
        const auto paths = write_camera_like(written, camera_count());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // As write_camera_like numbers them: a thumbnail on 0 and 1
            // modulo 4, orientation 1 + i modulo 8.
            const bool thumbnail = i % 4 < 2;
            Photo photo{c.root / (thumbnail ? "with-thumbnail" : "without-thumbnail") / paths[i].filename(),
                        static_cast<std::uint8_t>(1 + i % 8)};
            std::filesystem::rename(paths[i], photo.path);
            (thumbnail ? c.with_thumbnail : c.without_thumbnail).push_back(photo);
            c.all.push_back(photo);
        }
        std::filesystem::remove(written);
        if (c.temporary == nullptr) std::ofstream{c.root / ".made"};
        return c;
    }();
    return made;
}

void report_files(benchmark::State& state, std::size_t per_iteration) {
    state.counters["files_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(per_iteration), benchmark::Counter::kIsRate);
}

void CameraReadMeta(benchmark::State& state) {
    const auto& corpus = camera_corpus();
    for (auto _ : state) {
        for (const Photo& photo : corpus.all) {
            auto reading = photo::exif::read_meta(photo.path, photo::Container::jpeg);
            if (!reading) state.SkipWithError("a generated file gave no reading");
            benchmark::DoNotOptimize(reading);
        }
    }
    report_files(state, corpus.all.size());
}
BENCHMARK(CameraReadMeta)->Unit(benchmark::kMillisecond)->UseRealTime();

// A tile as the scan's tile workers make it: from the embedded thumbnail
// when there is one, else the photo decoded.
void CameraTiles(benchmark::State& state) {
    const auto& corpus = camera_corpus();
    const auto& files = state.range(0) ? corpus.with_thumbnail : corpus.without_thumbnail;
    for (auto _ : state) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto tile = corpus.out / fmt::format("{:04}.tile.jpg", i);
            bool written = false;
            if (auto embedded = photo::preview::embedded_thumbnail(files[i].path, photo::Container::jpeg);
                embedded && *embedded)
                written = images::write_tile(**embedded, files[i].orientation, tile).has_value();
            if (!written) {
                auto bytes = photo::preview::preview_bytes(files[i].path, photo::Container::jpeg);
                if (!bytes || !images::make(*bytes, files[i].orientation, tile, images::Kind::tile)) {
                    state.SkipWithError("a tile was not made");
                    return;
                }
            }
        }
    }
    report_files(state, files.size());
}
BENCHMARK(CameraTiles)->ArgName("embedded")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The on-demand images: the 512-px thumbnail and the 2048-px preview.
void CameraImages(benchmark::State& state, images::Kind kind) {
    const auto& corpus = camera_corpus();
    for (auto _ : state) {
        for (std::size_t i = 0; i < corpus.all.size(); ++i) {
            const Photo& photo = corpus.all[i];
            auto bytes = photo::preview::preview_bytes(photo.path, photo::Container::jpeg);
            const auto target = corpus.out / fmt::format("{:04}{}", i, images::suffix_of(kind));
            if (!bytes || !images::make(*bytes, photo.orientation, target, kind)) {
                state.SkipWithError("an image was not made");
                return;
            }
        }
    }
    report_files(state, corpus.all.size());
}
BENCHMARK_CAPTURE(CameraImages, 512, images::Kind::thumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(CameraImages, 2048, images::Kind::large_preview)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
