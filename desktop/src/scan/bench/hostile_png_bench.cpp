// Two hostile PNGs as a photographer's folder meets them: a valid 14142 x
// 14142 RGBA picture (just under the pixel limit), and a 6000 x 4000 picture
// carrying 100 zTXt "Raw profile type exif" texts of 16 MiB each. For each,
// one scan of a folder holding only that file (its tile and its carried-code
// read), then its thumbnail and large preview asked for as the page asks
// them, timed beside one decode of its picture (the picture made once as a
// tile, as the scan did for it alone) and beside its three images each made
// from a decode of its own. Reported in milliseconds, with `ratio` the whole
// over the one decode.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/src/scan/tests/support/forwarding_readers.hpp"
#include "desktop/src/images/make.hpp"
#include "desktop/src/photo/carried.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/thumbnails.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"  // compiled in by fixtures_for_bench.cpp
#include "net/tests/support/manual_clock.hpp"

namespace {

using namespace zev;
using namespace zev::testing;
using Steady = std::chrono::steady_clock;
using zev::testing::Bytes;  // the fixtures' owned bytes, not the byte view

constexpr JobId hostile_job{7};

// The camera's EXIF, as an eXIf chunk: a photo the scan reads whole.
Bytes camera_exif() {
    Exif exif;
    exif.model = "Canon EOS R5";
    exif.serial = "111";
    exif.date_time_original = "2024:05:01 10:00:00";
    return png_chunk("eXIf", tiff_block(exif));
}

Bytes giant_png() { return zero_png(14'142, 14'142, false, 0, {camera_exif()}); }

// 100 zTXt chunks, each a raw EXIF profile whose text inflates to 16 MiB:
// its three header lines, then hex digits.
Bytes profiles_png() {
    constexpr std::size_t text_size = std::size_t{16} * 1024 * 1024;
    std::string text = fmt::format("\nexif\n{:8}\n", (text_size - 16) / 2);
    text.resize(text_size, '0');
    Bytes data = bytes_of(std::string_view("Raw profile type exif\0\0", 23));
    const Bytes packed = zlib_compress(bytes_of(text));
    data.insert(data.end(), packed.begin(), packed.end());
    std::vector<Bytes> chunks{camera_exif()};
    chunks.resize(101, png_chunk("zTXt", data));
    return zero_png(6000, 4000, false, 0, chunks);
}

double ms_since(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Runs `call`, adding the nanoseconds it took to `into`.
template <class Call>
auto timed(std::atomic<std::int64_t>& into, Call call) {
    const auto start = Steady::now();
    auto out = call();
    into += std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - start).count();
    return out;
}

// The module readers, timing what the scan spends on images, on the cheap
// clock-code read and on the carried-code header read.
class Timed final : public scan::ForwardingReaders {
public:
    mutable std::atomic<std::int64_t> images_ns{0}, clock_code_ns{0}, header_ns{0};
    // The module's own, which keeps one decode of a large PNG for its images.
    photo::preview::Result<std::span<const std::uint8_t>> preview_into(const std::filesystem::path& path,
                                                                       photo::Container container,
                                                                       images::PhotoBuffer& into) const override {
        return real_.preview_into(path, container, into);
    }
    images::Result<images::Made> make_thumb(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                                            const std::filesystem::path& path, images::Kind kind) const override {
        return timed(images_ns, [&] { return real_.make_thumb(bytes, orientation, path, kind); });
    }
    std::optional<photo::qr::Decoded> decode_cheap(std::span<const std::uint8_t> bytes) const override {
        return timed(clock_code_ns, [&] { return real_.decode_cheap(bytes); });
    }
    std::optional<photo::tag::Header> read_header(const std::filesystem::path& path,
                                                  photo::Container container) const override {
        return timed(header_ns, [&] { return real_.read_header(path, container); });
    }
};

// A data directory whose one job is bound to a folder holding `photo`.
struct Bound {
    FixtureDir data;
    std::filesystem::path folder = data.path() / "photos";
    std::shared_ptr<Timed> readers = std::make_shared<Timed>();
    std::unique_ptr<scan::Scans> scans = scan::Scans::with_readers(scan::Where::under(data.path()), readers);
    scan::JobRecordsOnDisk records;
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
    scan_dir::ScanDir dir() const { return *scan_dir::ScanDir::of(scans->where().scans, "bench", hostile_job); }

    bool scan_once() {
        struct Silent final : scan::Telling {
            void step(scan::ScanStep) override {}
        } silent;
        const auto answer = scan::scan(*scans, std::string("bench"), hostile_job, silent, inputs, records,
                                       ::zev::net::testing::ManualClock(1));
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
    double decode = 0, apart = 0, scanned = 0, thumbnail = 0, large = 0, carried = 0;
    double scan_images = 0, scan_clock_code = 0, scan_header = 0;
    for (auto _ : state) {
        FixtureDir out;
        auto start = Steady::now();
        if (!images::make(photo, 1, out.path() / "one.tile.jpg", images::Kind::tile))
            state.SkipWithError("the picture did not decode");
        decode += ms_since(start);
        // The other two images each made on its own, as every image was
        // before one decode served them all.
        start = Steady::now();
        if (!images::make(photo, 1, out.path() / "one.jpg", images::Kind::thumbnail) ||
            !images::make(photo, 1, out.path() / "one.large.jpg", images::Kind::large_preview))
            state.SkipWithError("the picture did not decode");
        apart += ms_since(start);
        start = Steady::now();
        (void)photo::carried::in_png(photo, "CODE=");
        carried += ms_since(start);

        Bound bound(photo);
        start = Steady::now();
        if (!bound.scan_once()) state.SkipWithError("the scan did not take the photo");
        const double s = ms_since(start);
        scan_images += static_cast<double>(bound.readers->images_ns.load()) / 1e6;
        start = Steady::now();
        if (!bound.ask(images::Kind::thumbnail)) state.SkipWithError("no thumbnail");
        const double t = ms_since(start);
        start = Steady::now();
        if (!bound.ask(images::Kind::large_preview)) state.SkipWithError("no large preview");
        const double l = ms_since(start);
        scan_clock_code += static_cast<double>(bound.readers->clock_code_ns.load()) / 1e6;
        scan_header += static_cast<double>(bound.readers->header_ns.load()) / 1e6;
        scanned += s;
        thumbnail += t;
        large += l;
        state.SetIterationTime((s + t + l) / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["one_decode_ms"] = decode / n;
    state.counters["three_apart_ms"] = (decode + apart) / n;
    state.counters["carried_ms"] = carried / n;
    state.counters["scan_ms"] = scanned / n;
    state.counters["scan_tile_ms"] = scan_images / n;
    state.counters["scan_clock_code_ms"] = scan_clock_code / n;
    state.counters["scan_header_ms"] = scan_header / n;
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
