// Tiles and thumbnails over 1,000 generated 24-megapixel JPEGs (6000 x 4000),
// once with the camera's 160 x 120 thumbnail in EXIF and once without, as the
// scan's tile workers and the on-demand thumbnail make them: the file read
// through the preview readers, the image written under a temporary
// `thumbs/`. Reported as files per second and minor page faults per file.
// Also the time of one cheap
// clock-code read of a 24-megapixel clock photo.
//
// The photos are written once per run into a fresh temporary directory that
// is removed at exit; with ZEV_BENCH_THUMBS_DIR set they are written there and
// kept ("with-thumbnail/", "without-thumbnail/"), so scripts/bench-compare can
// hand the same files to vipsthumbnail.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "desktop/src/images/make.hpp"
#include "desktop/src/images/photo_read.hpp"
#include "desktop/src/photo/preview.hpp"
#include "desktop/src/photo/qr.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"  // compiled in by fixtures_for_bench.cpp

// The benchmark binary does not link the test-support library, so the clock
// photo maker is compiled in here, once.
#include "desktop/tests/support/clock_photos.cpp"

namespace {

using namespace zev;
using namespace zev::testing;
using zev::testing::Bytes;  // the fixtures' owned bytes, not the byte view

constexpr int thumbs_corpus_files = 1000;

struct ThumbsCorpus {
    std::unique_ptr<FixtureDir> temporary;
    std::filesystem::path root;
    std::vector<std::filesystem::path> with_thumbnail;
    std::vector<std::filesystem::path> without_thumbnail;
    std::filesystem::path out;  // the images' `thumbs/`
};

const ThumbsCorpus& thumbs_corpus() {
    static const ThumbsCorpus made = [] {
        ThumbsCorpus c;
        if (const char* keep = std::getenv("ZEV_BENCH_THUMBS_DIR"); keep && *keep) {
            c.root = keep;
        } else {
            c.temporary = std::make_unique<FixtureDir>();
            c.root = c.temporary->path();
        }
        std::filesystem::create_directories(c.root / "with-thumbnail");
        std::filesystem::create_directories(c.root / "without-thumbnail");
        c.out = c.root / "thumbs";
        std::filesystem::create_directories(c.out);
        const Bytes picture = encode_jpeg(6000, 4000, 80);
        const Bytes thumbnail = encode_jpeg(160, 120, 80);
        for (int i = 0; i < thumbs_corpus_files; ++i) {
            Exif exif;
            exif.model = "Canon EOS R5";
            exif.date_time_original = fmt::format("2024:05:01 10:{:02}:{:02}", i / 60 % 60, i % 60);
            exif.orientation = static_cast<std::uint16_t>(i % 4 == 0 ? 6 : 1);
            Exif without = exif;
            exif.thumbnail = thumbnail;
            auto with_path = c.root / "with-thumbnail" / fmt::format("IMG_{:04}.JPG", i);
            auto without_path = c.root / "without-thumbnail" / fmt::format("IMG_{:04}.JPG", i);
            write_file(with_path, make_jpeg({.exif = exif, .image = picture}));
            write_file(without_path, make_jpeg({.exif = without, .image = picture}));
            c.with_thumbnail.push_back(with_path);
            c.without_thumbnail.push_back(without_path);
        }
        return c;
    }();
    return made;
}

std::uint8_t orientation_of(int i) { return i % 4 == 0 ? 6 : 1; }

long minor_faults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void report_files(benchmark::State& state, long faults_before) {
    state.counters["files_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["minor_faults_per_file"] = static_cast<double>(minor_faults() - faults_before) /
                                              static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}

// The photo as the tile workers and the on-demand images read it: whole,
// into the worker's own buffer.
std::optional<std::span<const std::uint8_t>> photo_bytes(const std::filesystem::path& path) {
    static const scan::ModuleReaders readers;
    auto bytes = readers.preview_into(path, photo::Container::jpeg, images::worker_buffer());
    if (!bytes) return std::nullopt;
    return *bytes;
}

// One tile per file, as a tile worker makes it: the embedded thumbnail when
// there is one and it writes, else the photo decoded.
void ThumbsTiles24MpJpegs(benchmark::State& state) {
    const ThumbsCorpus& corpus = thumbs_corpus();
    const auto& files = state.range(0) ? corpus.with_thumbnail : corpus.without_thumbnail;
    int i = 0;
    const long faults = minor_faults();
    for (auto _ : state) {
        const auto& path = files[static_cast<std::size_t>(i % thumbs_corpus_files)];
        const auto tile = corpus.out / fmt::format("{:04}.tile.jpg", i % thumbs_corpus_files);
        bool written = false;
        if (auto embedded = photo::preview::embedded_thumbnail(path, photo::Container::jpeg); embedded && *embedded)
            written = images::write_tile(**embedded, orientation_of(i), tile).has_value();
        if (!written) {
            auto bytes = photo_bytes(path);
            if (!bytes || !images::make(*bytes, orientation_of(i), tile, images::Kind::tile)) {
                state.SkipWithError("a tile was not made");
                break;
            }
        }
        ++i;
    }
    report_files(state, faults);
}
BENCHMARK(ThumbsTiles24MpJpegs)
    ->ArgName("embedded")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(thumbs_corpus_files)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One 512-px thumbnail per file, as the on-demand operation makes it.
void ThumbsThumbnails24MpJpegs(benchmark::State& state) {
    const ThumbsCorpus& corpus = thumbs_corpus();
    const auto& files = state.range(0) ? corpus.with_thumbnail : corpus.without_thumbnail;
    int i = 0;
    const long faults = minor_faults();
    for (auto _ : state) {
        const auto& path = files[static_cast<std::size_t>(i % thumbs_corpus_files)];
        auto bytes = photo_bytes(path);
        if (!bytes ||
            !images::make(*bytes, orientation_of(i), corpus.out / fmt::format("{:04}.jpg", i % thumbs_corpus_files),
                          images::Kind::thumbnail)) {
            state.SkipWithError("a thumbnail was not made");
            break;
        }
        ++i;
    }
    report_files(state, faults);
}
BENCHMARK(ThumbsThumbnails24MpJpegs)
    ->ArgName("embedded")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(thumbs_corpus_files)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One cheap clock-code read of a 24-megapixel photo of a phone's clock screen.
void ThumbsQrDecodeCheap24MpClockPhoto(benchmark::State& state) {
    static const Bytes photo = [] {
        ClockPhotoFixture fixture = clean_clock_photo();
        fixture.width = 6000;
        fixture.height = 4000;
        fixture.module_px = 30;
        fixture.blur_radius = 2;
        return clock_photo(fixture);
    }();
    for (auto _ : state) {
        auto read = photo::qr::decode_cheap(photo);
        if (!read) {
            state.SkipWithError("the clock code was not read");
            break;
        }
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(ThumbsQrDecodeCheap24MpClockPhoto)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
