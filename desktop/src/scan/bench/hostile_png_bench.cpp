// Two hostile PNGs as a photographer's folder meets them: a valid 14142 x
// 14142 RGBA picture (just under the pixel limit), and a 6000 x 4000 picture
// carrying 100 zTXt "Raw profile type exif" texts of 16 MiB each. For each,
// one scan of a folder holding only that file (its tile and its carried-code
// read), then its thumbnail and large preview asked for as the page asks
// them, timed beside one decode of its picture (the picture made once as a
// tile, as the scan did for it alone). Reported in milliseconds, with
// `ratio` the whole over the one decode.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/src/images/make.hpp"
#include "desktop/src/photo/carried.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/thumbnails.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"  // compiled in by fixtures_for_bench.cpp

namespace {

using namespace zev;
using namespace zev::testing;
using Clock = std::chrono::steady_clock;

constexpr JobId hostile_job{7};

Bytes giant_png() { return zero_png(14'142, 14'142, false); }

// 100 zTXt chunks, each a raw EXIF profile whose text inflates to 16 MiB:
// its three header lines, then hex digits.
Bytes profiles_png() {
    constexpr std::size_t text_size = 16u * 1024 * 1024;
    std::string text = fmt::format("\nexif\n{:8}\n", (text_size - 16) / 2);
    text.resize(text_size, '0');
    Bytes data = bytes_of(std::string_view("Raw profile type exif\0\0", 23));
    const Bytes packed = zlib_compress(bytes_of(text));
    data.insert(data.end(), packed.begin(), packed.end());
    return zero_png(6000, 4000, false, 0, std::vector<Bytes>(100, png_chunk("zTXt", data)));
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A data directory whose one job is bound to a folder holding `photo`.
struct Bound {
    FixtureDir data;
    std::filesystem::path folder = data.path() / "photos";
    std::shared_ptr<scan::ModuleReaders> readers = std::make_shared<scan::ModuleReaders>();
    std::unique_ptr<scan::Scans> scans = scan::Scans::with_readers(scan::Where::under(data.path()), readers);
    scan::UnbuiltJobRecords records;
    scan::ScanInputs inputs{{}, photo::Tagging{std::nullopt, "CODE=", false, false}};
    std::filesystem::path roster = data.path() / "roster";

    explicit Bound(const Bytes& photo) {
        std::filesystem::create_directories(folder);
        write_file(folder / "hostile.png", photo);
        write_file(roster, Bytes{});
        scan::ScanFile file;
        file.folder = folder;
        file.state = scan::Persisted{scan::Persisted::Bound{}};
        file.first_scan = true;
        (void)scan::disk::write_scan_file(dir(), file);
    }
    scan::ScanDir dir() const { return *scan::ScanDir::of(scans->where().scans, "bench", hostile_job); }

    bool scan_once() {
        struct Silent final : scan::Telling {
            void step(scan::ScanStep) override {}
        } silent;
        const auto answer = scan::scan(*scans, std::string("bench"), hostile_job, silent, inputs, records, 1);
        const auto* finished = std::get_if<scan::Scanned::Finished>(&answer.value);
        return finished && finished->photos == 1;
    }
    // The page's ask for one of the photo's images.
    bool ask(images::Kind kind) {
        const auto index = scan::disk::read_physical_index(dir());
        if (!index || index->size() != 1) return false;
        const std::string key = scan::last_scan::thumb_key_of(index->begin()->second);
        return scan::thumbnail(dir(), key, kind, roster, *readers).has_value();
    }
};

void HostilePng(benchmark::State& state, Bytes (*made)()) {
    const Bytes photo = made();
    double decode = 0, scanned = 0, thumbnail = 0, large = 0, carried = 0;
    for (auto _ : state) {
        FixtureDir out;
        auto start = Clock::now();
        if (!images::make(photo, 1, out.path() / "one.tile.jpg", images::Kind::tile))
            state.SkipWithError("the picture did not decode");
        decode += ms_since(start);
        start = Clock::now();
        (void)carried::in_png(photo, "CODE=");
        carried += ms_since(start);

        Bound bound(photo);
        start = Clock::now();
        if (!bound.scan_once()) state.SkipWithError("the scan did not take the photo");
        const double s = ms_since(start);
        start = Clock::now();
        if (!bound.ask(images::Kind::thumbnail)) state.SkipWithError("no thumbnail");
        const double t = ms_since(start);
        start = Clock::now();
        if (!bound.ask(images::Kind::large_preview)) state.SkipWithError("no large preview");
        const double l = ms_since(start);
        scanned += s;
        thumbnail += t;
        large += l;
        state.SetIterationTime((s + t + l) / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["one_decode_ms"] = decode / n;
    state.counters["carried_ms"] = carried / n;
    state.counters["scan_ms"] = scanned / n;
    state.counters["thumbnail_ms"] = thumbnail / n;
    state.counters["large_ms"] = large / n;
    state.counters["whole_ms"] = (scanned + thumbnail + large) / n;
    state.counters["ratio"] = (scanned + thumbnail + large) / decode;
}
BENCHMARK_CAPTURE(HostilePng, Giant14142x14142Rgba, giant_png)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(HostilePng, HundredRawProfilesOf16MiB, profiles_png)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace
