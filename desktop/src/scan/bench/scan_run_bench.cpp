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
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "desktop/src/scan/tests/support/forwarding_readers.hpp"
#include "desktop/src/images/make.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"  // compiled in by fixtures_for_bench.cpp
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
        (void)scan::disk::write_scan_file(*scan::ScanDir::of(scans->where().scans, "bench", bench_job), file);
    }

    bool scan_once() {
        Silent silent;
        const auto answer = scan::scan(*scans, std::string("bench"), bench_job, silent, inputs, records,
                                       ::zev::testing::ManualClock(1));
        const auto* finished = std::get_if<scan::Scanned::Finished>(&answer.value);
        return finished && finished->photos == static_cast<std::uint32_t>(corpus_files()) && finished->unreadable == 0;
    }

    // The photos whose clock screens the scan looked for, as paths.
    std::vector<std::filesystem::path> looked_for_screens() const {
        std::vector<std::filesystem::path> paths;
        const auto dir = scan::ScanDir::of(scans->where().scans, "bench", bench_job);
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

// The rescan a photographer waits for: the whole scan command over a job of
// 50,000 unchanged photos whose rows a real first scan made (small JPEGs with
// their own EXIF and an embedded thumbnail, in 50 folders of 1,000; the tiles
// made from the thumbnails), beside `find -printf '%p %s %C@ %i\n'` over the
// same folder, alternated: one rescan, then one find, three rounds, after one
// rescan that is not timed. The job and its data directory are built in
// ZEV_BENCH_RESCAN_DIR (kept), else in /dev/shm (removed). Counters: each
// round's seconds ("ours_1", "find_1", ...), their medians, the median of the
// rounds' ratios ("ratio") and its spread (least and most), the photos the
// rescans read again ("contents_read", 0 when every row holds) and the sizes
// of the job's two largest record files.
constexpr int rescan_photos = 50'000;

double seconds_of_find(const std::filesystem::path& folder) {
    const std::string where = folder.string();
    const char* argv[] = {"find", where.c_str(), "-printf", "%p %s %C@ %i\n", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char* const*>(argv), environ);
    int status = 0;
    if (spawned == 0) ::waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(end - start).count();
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void ScanCommandRescanBesideFind(benchmark::State& state) {
    std::filesystem::path root;
    bool kept = false;
    if (const char* told = std::getenv("ZEV_BENCH_RESCAN_DIR"); told && *told) {
        root = told;
        kept = true;
    } else {
        std::string pattern = "/dev/shm/zev-rescan-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            pattern = (std::filesystem::temp_directory_path() / "zev-rescan-bench-XXXXXX").string();
            (void)::mkdtemp(pattern.data());
        }
        root = pattern;
    }
    std::filesystem::remove_all(root / "photos");
    std::filesystem::remove_all(root / "data");
    const std::filesystem::path photos = root / "photos";
    {
        const Bytes picture = encode_jpeg(160, 120, 80);
        const Bytes thumbnail = encode_jpeg(160, 120, 80);
        for (int i = 0; i < rescan_photos; ++i) {
            const std::filesystem::path folder = photos / fmt::format("Day {:02}", i / 1000);
            if (i % 1000 == 0) std::filesystem::create_directories(folder);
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
            write_file(folder / fmt::format("IMG_{:05}.JPG", i), make_jpeg({.exif = exif, .image = picture}));
        }
    }
    double ours_total = 0;
    std::vector<double> ours, found, ratios;
    int contents_read = 0;
    std::uintmax_t photos_bytes = 0, sources_bytes = 0;
    {
        auto readers = std::make_shared<Counted>();
        auto scans = scan::Scans::with_readers(scan::Where::under(root / "data"), readers);
        scan::JobRecordsOnDisk records;
        const scan::ScanInputs inputs{{}, photo::Tagging{std::nullopt, "CODE=", false, false}};
        const auto dir = *scan::ScanDir::of(scans->where().scans, "bench", bench_job);
        scan::ScanFile file;
        file.folder = photos;
        file.state = scan::Persisted{scan::Persisted::Bound{}};
        file.first_scan = true;
        (void)scan::disk::write_scan_file(dir, file);
        auto scan_once = [&] {
            Silent silent;
            const auto answer = scan::scan(*scans, std::string("bench"), bench_job, silent, inputs, records,
                                           ::zev::testing::ManualClock(1));
            const auto* finished = std::get_if<scan::Scanned::Finished>(&answer.value);
            return finished && finished->photos == rescan_photos && finished->unreadable == 0;
        };
        if (!scan_once() || !scan_once()) {
            state.SkipWithError("the first scan or the first rescan did not keep every photo");
            return;
        }
        readers->metas = 0;
        for (auto _ : state) {
            for (int round = 0; round < 3; ++round) {
                const auto start = std::chrono::steady_clock::now();
                const bool whole = scan_once();
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const double find_took = seconds_of_find(photos);
                if (!whole) state.SkipWithError("a rescan did not keep every photo");
                if (find_took <= 0) state.SkipWithError("find did not run");
                ours.push_back(took);
                found.push_back(find_took);
                ratios.push_back(took / find_took);
                ours_total += took;
            }
            state.SetIterationTime(ours_total);
        }
        contents_read = readers->metas.load();
        std::error_code error;
        photos_bytes = std::filesystem::file_size(dir.file(scan::disk::photos_jsonl), error);
        sources_bytes = std::filesystem::file_size(dir.file(scan::disk::sources_json), error);
    }
    for (std::size_t i = 0; i < ours.size(); ++i) {
        state.counters[fmt::format("ours_{}", i + 1)] = ours[i];
        state.counters[fmt::format("find_{}", i + 1)] = found[i];
    }
    if (!ours.empty()) {
        state.counters["ours_median"] = median_of(ours);
        state.counters["find_median"] = median_of(found);
        state.counters["ratio"] = median_of(ratios);
        state.counters["ratio_least"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio_most"] = *std::max_element(ratios.begin(), ratios.end());
    }
    state.counters["contents_read"] = contents_read;
    state.counters["photos_jsonl_bytes"] = static_cast<double>(photos_bytes);
    state.counters["sources_json_bytes"] = static_cast<double>(sources_bytes);
    if (!kept) std::filesystem::remove_all(root);
}
BENCHMARK(ScanCommandRescanBesideFind)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
