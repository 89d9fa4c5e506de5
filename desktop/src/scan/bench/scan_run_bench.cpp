// A whole scan of 1,000 generated 24-megapixel JPEGs (6000 x 4000, each with
// its own EXIF and an embedded thumbnail), first scan and rescan, reported as
// photos per second. The rescan also reports how many photos it read again
// ("contents_read"), which is 0 where unix stamps apply.
//
// The files are written once per run into a fresh temporary directory that is
// removed at exit; with ZEV_BENCH_SCAN_DIR set they are written there and
// kept (and written only once), so scripts/bench-compare can hand the same
// files to other tools and scan them once per round.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "desktop/src/images/make.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"  // compiled in by fixtures_for_bench.cpp

namespace {

using namespace zev;
using namespace zev::testing;

constexpr int corpus_files = 1000;
constexpr JobId bench_job{1};

struct Corpus {
    std::unique_ptr<FixtureDir> temporary;
    std::filesystem::path dir;
};

const Corpus& corpus() {
    static const Corpus made = [] {
        Corpus c;
        if (const char* keep = std::getenv("ZEV_BENCH_SCAN_DIR"); keep && *keep) {
            c.dir = keep;
            std::filesystem::create_directories(c.dir);
        } else {
            c.temporary = std::make_unique<FixtureDir>();
            c.dir = c.temporary->path() / "photos";
            std::filesystem::create_directories(c.dir);
        }
        // A kept folder is written once: later runs (one per round) scan the
        // same files. The mark lies outside the folder, which holds photos only.
        const std::filesystem::path made_mark = c.dir.string() + ".made";
        if (!std::filesystem::exists(made_mark)) {
            write_camera_day(c.dir, corpus_files);
            if (c.temporary == nullptr) std::ofstream{made_mark};
        }
        return c;
    }();
    return made;
}

struct Silent final : scan::Telling {
    void step(scan::ScanStep) override {}
};

// The module readers, counting the metadata reads.
class Counted final : public scan::Readers {
public:
    mutable std::atomic<int> metas{0};
    fs::IoResult<std::optional<scan::Walked>> walk(const std::filesystem::path& root,
                                                   const scan::KeepGoing& go) const override {
        return real_.walk(root, go);
    }
    photo::MetaReading read_meta(const std::filesystem::path& path, photo::Container container) const override {
        ++metas;
        return real_.read_meta(path, container);
    }
    photo::preview::Result<std::optional<photo::preview::Bytes>> embedded_thumbnail(
        const std::filesystem::path& path, photo::Container container) const override {
        return real_.embedded_thumbnail(path, container);
    }
    photo::preview::Result<photo::preview::Bytes> preview_bytes(const std::filesystem::path& path,
                                                                photo::Container container) const override {
        return real_.preview_bytes(path, container);
    }
    images::Result<images::Made> make_thumb(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                                            const std::filesystem::path& path, images::Kind kind) const override {
        return real_.make_thumb(bytes, orientation, path, kind);
    }
    images::Result<void> write_tile(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                                    const std::filesystem::path& path) const override {
        return real_.write_tile(bytes, orientation, path);
    }
    std::optional<photo::qr::Decoded> decode_cheap(std::span<const std::uint8_t> bytes) const override {
        return real_.decode_cheap(bytes);
    }
    std::optional<photo::qr::Decoded> decode_ladder(std::span<const std::uint8_t> bytes) const override {
        return real_.decode_ladder(bytes);
    }
    std::optional<photo::tag::Header> read_header(const std::filesystem::path& path,
                                                  photo::Container container) const override {
        return real_.read_header(path, container);
    }

private:
    scan::ModuleReaders real_;
};

// A data directory with the corpus bound to one job.
struct Bound {
    FixtureDir data;
    std::shared_ptr<Counted> readers = std::make_shared<Counted>();
    std::unique_ptr<scan::Scans> scans = scan::Scans::with_readers(scan::Where::under(data.path()), readers);
    scan::UnbuiltJobRecords records;
    scan::ScanInputs inputs{{}, photo::Tagging{std::nullopt, "CODE=", false, false}};

    Bound() {
        scan::ScanFile file;
        file.folder = corpus().dir;
        file.state = scan::Persisted{scan::Persisted::Bound{}};
        file.first_scan = true;
        (void)scan::disk::write_scan_file(*scan::ScanDir::of(scans->where().scans, "bench", bench_job), file);
    }

    bool scan_once() {
        Silent silent;
        const auto answer = scan::scan(*scans, std::string("bench"), bench_job, silent, inputs, records, 1);
        const auto* finished = std::get_if<scan::Scanned::Finished>(&answer.value);
        return finished && finished->photos == corpus_files && finished->unreadable == 0;
    }
};

void ScanRunFirstScan24MpJpegs(benchmark::State& state) {
    corpus();
    for (auto _ : state) {
        state.PauseTiming();
        auto bound = std::make_unique<Bound>();
        state.ResumeTiming();
        if (!bound->scan_once()) state.SkipWithError("the scan did not read every photo");
        state.PauseTiming();
        bound.reset();
        state.ResumeTiming();
    }
    state.counters["photos_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * corpus_files, benchmark::Counter::kIsRate);
}
BENCHMARK(ScanRunFirstScan24MpJpegs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// One first scan, for scripts/bench-compare to run once per round between
// the other tools' runs over the same kept files.
BENCHMARK(ScanRunFirstScan24MpJpegs)
    ->Name("ScanRunFirstScanOnce")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void ScanRunRescan24MpJpegs(benchmark::State& state) {
    corpus();
    Bound bound;
    if (!bound.scan_once()) state.SkipWithError("the first scan did not read every photo");
    bound.readers->metas = 0;
    for (auto _ : state) {
        if (!bound.scan_once()) state.SkipWithError("the rescan did not keep every photo");
    }
    state.counters["photos_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * corpus_files, benchmark::Counter::kIsRate);
    state.counters["contents_read"] = static_cast<double>(bound.readers->metas.load());
}
BENCHMARK(ScanRunRescan24MpJpegs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
