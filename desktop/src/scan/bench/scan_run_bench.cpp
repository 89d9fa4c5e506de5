// A whole scan of 1,000 generated 24-megapixel JPEGs (6000 x 4000, each with
// its own EXIF and an embedded thumbnail), first scan and rescan, reported as
// photos per second. The rescan also reports how many photos it read again
// ("contents_read"), which is 0 where unix stamps apply.
//
// The files are written once per run into a fresh temporary directory that is
// removed at exit; with ZEV_BENCH_SCAN_DIR set they are written there and
// kept (and written only once), so scripts/bench-compare can hand the same
// files to other tools and scan them once per round.
//
// ZEV_BENCH_SCAN_KIND chooses the files: "day" (the default: one shared
// smooth picture of about 0.7 MB, seven bodies, each file with an EXIF
// thumbnail), "camera-thumbnail" or "camera-plain" (camera-like pictures of
// about 6 MB, grain and fine detail, one body, with or without an EXIF
// thumbnail). ZEV_BENCH_SCAN_COUNT sets how many (1,000 unless given). With
// ZEV_BENCH_SCAN_CANDIDATES set, the one-scan benchmark writes there the
// paths of the photos its scan looked for a clock screen in, one a line, so
// the other tools can be given the same ones.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>

#include "desktop/src/scan/tests/support/forwarding_readers.hpp"
#include "desktop/src/images/make.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"  // compiled in by fixtures_for_bench.cpp
#include "desktop/tests/support/volume_image.hpp"    // the same
#include "net/tests/support/manual_clock.hpp"

namespace {

using namespace zev;
using namespace zev::testing;
using zev::testing::Bytes;  // the fixtures' owned bytes, not the byte view

constexpr JobId bench_job{1};

int corpus_files() {
    static const int count = [] {
        const char* told = std::getenv("ZEV_BENCH_SCAN_COUNT");
        const int n = told && *told ? std::atoi(told) : 1000;
        return n > 0 ? n : 1000;
    }();
    return count;
}

std::string corpus_kind() {
    const char* told = std::getenv("ZEV_BENCH_SCAN_KIND");
    return told && *told ? told : "day";
}

// A camera's day of camera-like pictures: one body (a camera shoots a few
// thousand photos on a picture day), a photo every four seconds from 8:00,
// 4:4:4 and 4:2:0 pictures alternating.
void write_camera_like_day(const std::filesystem::path& dir, int count, bool with_thumbnail) {
    const Bytes full_chroma = encode_camera_jpeg(6000, 4000, 92, true, 1);
    const Bytes half_chroma = encode_camera_jpeg(6000, 4000, 92, false, 2);
    const Bytes thumbnail = encode_camera_jpeg(160, 120, 80, false, 3);
    for (int i = 0; i < count; ++i) {
        Exif exif;
        exif.make = "Canon";
        exif.model = "Canon EOS R5";
        exif.serial = "000000100000";
        const int second = 4 * i;
        exif.date_time_original =
            fmt::format("2024:05:01 {:02}:{:02}:{:02}", 8 + second / 3600, second / 60 % 60, second % 60);
        exif.sub_sec = fmt::format("{:02}", i % 100);
        exif.orientation = static_cast<std::uint16_t>(1 + i % 8);
        exif.pixel_width = 6000;
        exif.pixel_height = 4000;
        if (with_thumbnail) exif.thumbnail = thumbnail;
        write_file(dir / fmt::format("IMG_{:04}.JPG", i),
                   make_jpeg({.exif = exif, .image = i % 2 ? half_chroma : full_chroma}));
    }
}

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
            const std::string kind = corpus_kind();
            if (kind == "camera-thumbnail" || kind == "camera-plain")
                write_camera_like_day(c.dir, corpus_files(), kind == "camera-thumbnail");
            else
                write_camera_day(c.dir, corpus_files());
            // Old enough that the first scan's digests keep their stamps.
            (void)wait_until_settled(c.dir);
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
class Counted final : public scan::ForwardingReaders {
public:
    mutable std::atomic<int> metas{0};
    mutable std::atomic<int> screen_decodes{0};
    photo::MetaReading read_meta(const std::filesystem::path& path, photo::Container container) const override {
        ++metas;
        return real_.read_meta(path, container);
    }
    std::optional<photo::qr::Decoded> decode_cheap(std::span<const std::uint8_t> bytes) const override {
        ++screen_decodes;
        return real_.decode_cheap(bytes);
    }
};

// A data directory with the corpus bound to one job.
struct Bound {
    FixtureDir data;
    std::shared_ptr<Counted> readers = std::make_shared<Counted>();
    std::unique_ptr<scan::Scans> scans = scan::Scans::with_readers(scan::Where::under(data.path()), readers);
    scan::JobRecordsOnDisk records;
    scan::ScanInputs inputs{{}, photo::Tagging{std::nullopt, "CODE=", false, false}};

    Bound() {
        scan::ScanFile file;
        file.folder = corpus().dir;
        file.state = scan::Persisted{scan::Persisted::Bound{}};
        file.first_scan = true;
        (void)scan::disk::write_scan_file(*scan_dir::ScanDir::of(scans->where().scans, "bench", bench_job), file);
    }

    bool scan_once() {
        Silent silent;
        const auto answer = scan::scan(*scans, std::string("bench"), bench_job, silent, inputs, records,
                                       ::zev::net::testing::ManualClock(1));
        const auto* finished = std::get_if<scan::Scanned::Finished>(&answer.value);
        return finished && finished->photos == static_cast<std::uint32_t>(corpus_files()) && finished->unreadable == 0;
    }

    // The photos whose clock screens the scan looked for, as paths.
    std::vector<std::filesystem::path> looked_for_screens() const {
        std::vector<std::filesystem::path> paths;
        const auto dir = scan_dir::ScanDir::of(scans->where().scans, "bench", bench_job);
        if (!dir) return paths;
        const auto rows = scan::disk::read_physical_index(*dir);
        if (!rows) return paths;
        for (const auto& [id, row] : *rows)
            if (!std::holds_alternative<scan::CodeState::NotACandidate>(row.code.value))
                paths.push_back(corpus().dir / id);
        return paths;
    }
};

void ScanRunFirstScan24MpJpegs(benchmark::State& state) {
    corpus();
    int screen_decodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bound = std::make_unique<Bound>();
        state.ResumeTiming();
        if (!bound->scan_once()) state.SkipWithError("the scan did not read every photo");
        state.PauseTiming();
        screen_decodes = bound->readers->screen_decodes.load();
        if (const char* list = std::getenv("ZEV_BENCH_SCAN_CANDIDATES"); list && *list) {
            std::ofstream out(list);
            for (const auto& path : bound->looked_for_screens()) out << path.string() << '\n';
        }
        bound.reset();
        state.ResumeTiming();
    }
    // The calibration candidates whose clock screens were looked for (each a
    // decode of the whole picture, then of a 3/8 copy when nothing is found).
    state.counters["screen_decodes"] = screen_decodes;
    state.counters["photos_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * corpus_files(), benchmark::Counter::kIsRate);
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
        benchmark::Counter(static_cast<double>(state.iterations()) * corpus_files(), benchmark::Counter::kIsRate);
    state.counters["contents_read"] = static_cast<double>(bound.readers->metas.load());
}
BENCHMARK(ScanRunRescan24MpJpegs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The rescan a photographer waits for: the first one after the application
// starts, the whole scan command over a job of 50,000 unchanged files whose
// rows a real first scan made, in a process that has done nothing else.
// ZEV_BENCH_RESCAN_DIR names the folder that holds the job ("photos/") and
// its data directory ("data/"), on the disk the caller chose;
// ZEV_BENCH_RESCAN_KIND chooses the files: "readable" (the default: small
// JPEGs with their own EXIF and an embedded thumbnail, in 50 folders of
// 1,000; the tiles made from the thumbnails) or "unreadable" (files of the
// same names that do not read as photos). `RescanJobMade` writes the job and
// scans it twice (once only per folder: a mark beside it keeps it);
// `RescanFirstInProcess` is one rescan, timed from the scan command's call
// to its answer, for scripts/bench-compare to run in a fresh process each
// round beside `find -printf`. Counters: "seconds", "photos", "unreadable",
// the photos read again ("contents_read", 0 when every row holds) and the
// sizes of the job's two largest record files.
constexpr int rescan_photos = 50'000;

struct RescanJob {
    std::filesystem::path root;
    bool readable = true;
    std::filesystem::path photos() const { return root / "photos"; }
};

std::optional<RescanJob> rescan_job() {
    const char* told = std::getenv("ZEV_BENCH_RESCAN_DIR");
    if (!told || !*told) return std::nullopt;
    const char* kind = std::getenv("ZEV_BENCH_RESCAN_KIND");
    return RescanJob{told, !(kind && std::string_view(kind) == "unreadable")};
}

void write_rescan_files(const RescanJob& job) {
    const Bytes picture = encode_jpeg(160, 120, 80);
    const Bytes thumbnail = encode_jpeg(160, 120, 80);
    // Each file that is no photo its own bytes: files of the same bytes
    // would be one photo of several sources.
    const std::string padding(2048, 'x');
    for (int i = 0; i < rescan_photos; ++i) {
        const std::filesystem::path folder = job.photos() / fmt::format("Day {:02}", i / 1000);
        if (i % 1000 == 0) std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / fmt::format("IMG_{:05}.JPG", i);
        if (!job.readable) {
            std::ofstream(file, std::ios::binary) << fmt::format("not a photo {:05}\n", i) << padding;
            continue;
        }
        Exif exif;
        exif.make = "Canon";
        exif.model = i % 2 ? "Canon EOS R5" : "Canon EOS R6";
        exif.serial = fmt::format("{:012}", 100000 + i % 7);
        exif.date_time_original =
            fmt::format("2024:05:{:02} {:02}:{:02}:{:02}", 1 + i / 36000, 9 + i / 3600 % 10, i / 60 % 60, i % 60);
        exif.sub_sec = fmt::format("{:02}", i % 100);
        exif.orientation = static_cast<std::uint16_t>(1 + i % 8);
        exif.pixel_width = 6000;
        exif.pixel_height = 4000;
        exif.thumbnail = thumbnail;
        write_file(file, make_jpeg({.exif = exif, .image = picture}));
    }
    (void)wait_until_settled(job.photos());
}

// The registry over the job's data directory, and the one scan command.
struct RescanRun {
    explicit RescanRun(const RescanJob& of) : job(of) {}

    const RescanJob& job;
    std::shared_ptr<Counted> readers = std::make_shared<Counted>();
    std::unique_ptr<scan::Scans> scans = scan::Scans::with_readers(scan::Where::under(job.root / "data"), readers);
    scan::JobRecordsOnDisk records;
    scan::ScanInputs inputs{{}, photo::Tagging{std::nullopt, "CODE=", false, false}};

    std::optional<scan::Scanned::Finished> scan_once() {
        Silent silent;
        const auto answer = scan::scan(*scans, std::string("bench"), bench_job, silent, inputs, records,
                                       ::zev::net::testing::ManualClock(1));
        const auto* finished = std::get_if<scan::Scanned::Finished>(&answer.value);
        if (!finished || finished->photos != rescan_photos) return std::nullopt;
        if (finished->unreadable != (job.readable ? 0u : static_cast<std::uint32_t>(rescan_photos)))
            return std::nullopt;
        return *finished;
    }
    scan_dir::ScanDir dir() const { return *scan_dir::ScanDir::of(scans->where().scans, "bench", bench_job); }
};

void RescanJobMade(benchmark::State& state) {
    const auto job = rescan_job();
    if (!job) {
        state.SkipWithError("ZEV_BENCH_RESCAN_DIR names no folder");
        return;
    }
    const std::filesystem::path made_mark = job->root.string() + ".made";
    for (auto _ : state) {
        if (std::filesystem::exists(made_mark)) continue;
        std::filesystem::remove_all(job->root);
        write_rescan_files(*job);
        RescanRun run{*job};
        scan::ScanFile file;
        file.folder = job->photos();
        file.state = scan::Persisted{scan::Persisted::Bound{}};
        file.first_scan = true;
        (void)scan::disk::write_scan_file(run.dir(), file);
        if (!run.scan_once() || !run.scan_once()) {
            state.SkipWithError("the first scan or the first rescan did not keep every file");
            return;
        }
        std::ofstream{made_mark};
    }
}
BENCHMARK(RescanJobMade)->Unit(benchmark::kMillisecond)->Iterations(1);

void RescanFirstInProcess(benchmark::State& state) {
    const auto job = rescan_job();
    if (!job || !std::filesystem::exists(job->root.string() + ".made")) {
        state.SkipWithError("no job made (RescanJobMade) in ZEV_BENCH_RESCAN_DIR");
        return;
    }
    RescanRun run{*job};
    std::optional<scan::Scanned::Finished> finished;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        finished = run.scan_once();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!finished) state.SkipWithError("the rescan did not keep every file");
    }
    std::error_code error;
    const auto dir = run.dir();
    state.counters["photos"] = finished ? finished->photos : 0;
    state.counters["unreadable"] = finished ? finished->unreadable : 0;
    state.counters["contents_read"] = run.readers->metas.load();
    state.counters["photos_jsonl_bytes"] =
        static_cast<double>(std::filesystem::file_size(dir.file(scan_dir::photos_jsonl), error));
    state.counters["sources_json_bytes"] =
        static_cast<double>(std::filesystem::file_size(dir.file(scan_dir::sources_json), error));
}
BENCHMARK(RescanFirstInProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
