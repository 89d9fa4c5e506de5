// The commit at scale.
//
// BM_Readiness: the readiness reading's own work over a job of
// ZEV_COMMIT_READING_PHOTOS photos (default 10,000): the written state and
// the committed count (one read of the ledger, as the load makes it) from a
// ledger naming every photo (half of them put back
// since, whose files the reading must look at), and the reading of a plan
// delivering every photo. "cold" removes "source-versions.json" before each
// reading, so each put-back file is hashed; "warm" keeps it.
//
// BM_RestoreIndex: which files a restore of N committed photos against a
// catalog of N sources puts back, for N up to 10,000, with the complexity
// fitted over the sizes (N log N; a walk of the catalog per photo is N²).
//
// BM_WritePassAgainstExiftool: the write pass on a worker for each core the
// process may run on (2 to 6), with every sync the ledger makes and with each
// left out, over ZEV_COMMIT_BENCH_PHOTOS camera-like 24-megapixel JPEGs
// (default 100; each carries a camera's EXIF, half of them an EXIF
// thumbnail) catalogued as a scan leaves them (each photo's stamp and
// digest), against `exiftool -overwrite_original` writing the same field
// (Copyright) into copies of the same files, without syncs, once as one
// process and once as a process for each core (up to 6); ours and theirs
// alternated over ZEV_BENCH_ROUNDS rounds, with the syncs and the CPU time of
// each side counted per photo.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/text/sha256.hpp"
#include "desktop/src/commit/reading.hpp"
#include "desktop/src/commit/restore.hpp"
#include "desktop/src/commit/write_pass.hpp"
#include "desktop/src/commit/written.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/scan_file.hpp"
#include "desktop/src/scan_dir/file_stamp.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"  // compiled in by scan's fixtures_for_bench.cpp

namespace {

namespace fsys = std::filesystem;
using namespace zev;

std::size_t count_from(const char* name, std::size_t fallback) {
    if (const char* n = std::getenv(name)) return std::strtoul(n, nullptr, 10);
    return fallback;
}

// A new folder in the temporary directory, named by its canonical path (a
// catalogued photo's path must be its own canonical form for the pass to
// write it).
fsys::path temp_root(const char* stem) {
    std::string pattern = (fsys::temp_directory_path() / fmt::format("{}-XXXXXX", stem)).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return fsys::canonical(pattern);
}

void write_file(const fsys::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> encode(int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    std::mt19937 random(24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            const int noise = static_cast<int>(random() % 24);
            p[0] = static_cast<std::uint8_t>((x * 255 / width + noise) & 0xFF);
            p[1] = static_cast<std::uint8_t>((y * 255 / height + noise) & 0xFF);
            p[2] = static_cast<std::uint8_t>(((x + y) % 256 + noise) & 0xFF);
        }
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0) != 0)
        throw std::runtime_error("encoding failed");
    std::vector<std::uint8_t> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

// Copies of one picture, each with a distinct mark inside its image data.
std::vector<fsys::path> marked_copies(const fsys::path& dir, const std::vector<std::uint8_t>& picture, std::size_t n) {
    fsys::create_directories(dir);
    std::vector<std::uint8_t> jpeg = picture;
    const std::size_t mark = jpeg.size() / 2;
    std::vector<fsys::path> out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string digits = fmt::format("{:08}", i);
        std::copy(digits.begin(), digits.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(mark));
        out.push_back(dir / fmt::format("IMG_{:05}.JPG", i));
        write_file(out.back(), jpeg);
    }
    return out;
}

void BM_Readiness(benchmark::State& state) {
    const bool warm = state.range(0) == 1;
    const std::size_t n = count_from("ZEV_COMMIT_READING_PHOTOS", 10'000);
    const fsys::path root = temp_root("zev-commit-reading");
    const fsys::path folder = root / "photos";
    const auto dir = scan_dir::ScanDir::at(root / "scan");
    const auto files = marked_copies(folder, encode(64, 48), n);
    fsys::create_directories(dir.path());
    {
        const auto ledger = ledger::Ledger::of(dir);
        for (std::size_t i = 0; i < n; ++i) {
            ledger::LedgerRow row;
            row.photo = files[i].string();
            row.kind = i % 2 == 0 ? ledger::RowKind::committed : ledger::RowKind::restored;
            row.after.sha256 = std::string(64, 'a');
            row.subjects = std::vector<std::int64_t>{static_cast<std::int64_t>(i)};
            row.at_ms = 1;
            if (!ledger.append(row)) throw std::runtime_error("append failed");
        }
    }
    commit::Loaded loaded;
    matching::AssignmentPlan plan;
    for (std::size_t i = 0; i < n; ++i) {
        matching::Delivery d;
        d.frame = files[i].filename().string();
        d.subject = SubjectId{static_cast<std::int64_t>(i)};
        plan.deliveries.push_back(d);
    }
    loaded.plans = commit::MadePlans{plan, plan};
    loaded.limits = commit::platform_limits();
    loaded.scan_dir = dir;
    loaded.folder = folder;
    (void)commit::written_under(dir, folder, {});  // leaves "source-versions.json" filled
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            fsys::remove(dir.file(ledger::versions_file));
            state.ResumeTiming();
        }
        auto state = commit::written_and_committed(dir, folder, {});
        loaded.written = std::move(state.written);
        loaded.committed = state.committed;
        benchmark::DoNotOptimize(commit::reading(loaded));
    }
    state.counters["photos"] = static_cast<double>(n);
    std::error_code ignored;
    fsys::remove_all(root, ignored);
}
BENCHMARK(BM_Readiness)->Arg(0)->Arg(1)->ArgName("warm")->Unit(benchmark::kMillisecond);

// Which files a restore puts back (`commit::to_put_back`), for N photos
// committed against a catalog of N sources (10,000 is a large shoot's): each
// row is one look-up among the catalog's listed paths, so the time grows as
// N log N, and the complexity line reads so. A walk of the catalog for each
// row would grow as N squared: 10,000 photos a hundred times 1,000's.
void BM_RestoreIndex(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const fsys::path root = temp_root("zev-restore-index");
    const fsys::path folder = root / "photos";
    const auto dir = scan_dir::ScanDir::at(root / "scan");
    fsys::create_directories(dir.path());
    const auto ledger = ledger::Ledger::of(dir);
    scan::Catalog catalog;
    catalog.roots = {folder};
    catalog.first_folder = folder;
    std::map<fsys::path, ledger::LedgerRow> latest;
    for (std::size_t i = 0; i < n; ++i) {
        const fsys::path path = folder / fmt::format("IMG_{:05}.JPG", i);
        const std::string name = path.filename().string();
        catalog.sources[name] = scan::Source{path, name, "", false, true, {}};
        ledger::LedgerRow row;
        row.photo = path.string();
        row.kind = ledger::RowKind::committed;  // carries its write without a look at the file
        row.at_ms = 1;
        latest.emplace(path, std::move(row));
    }
    std::size_t chosen = 0;
    for (auto _ : state) {
        auto frames = commit::to_put_back(ledger, latest, &catalog);
        chosen = frames.size();
        benchmark::DoNotOptimize(frames);
    }
    if (chosen != n) throw std::runtime_error("not every photo was chosen");
    state.SetComplexityN(static_cast<benchmark::IterationCount>(n));
    state.counters["photos"] = static_cast<double>(n);
    std::error_code ignored;
    fsys::remove_all(root, ignored);
}
BENCHMARK(BM_RestoreIndex)->Arg(1'000)->Arg(3'000)->Arg(10'000)->Complexity()->Unit(benchmark::kMillisecond);

// The benchmark's own fsync: every sync the pass asks for is counted, by
// whether it flushes a directory or a file, and while `skip_syncs` is set it
// is left out, so the same pass can be timed with and without its syncs. This
// definition lives in the benchmark program only; the application's syncs
// always reach the kernel.
std::atomic<bool> skip_syncs{false};
std::atomic<std::uint64_t> file_syncs{0};
std::atomic<std::uint64_t> directory_syncs{0};

void count_sync(int fd) {
    struct stat status{};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode))
        directory_syncs.fetch_add(1);
    else
        file_syncs.fetch_add(1);
}

// CPU seconds (user and system) of this process's threads, or of its
// children that have ended and been waited for.
double cpu_seconds(int who) {
    struct rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const struct timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What one side took: wall seconds and CPU seconds.
struct Took {
    double seconds = 0, cpu = 0;
};

// Seconds one shell command takes, and the CPU its processes took.
Took timed(const std::string& command) {
    const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            cpu_seconds(RUSAGE_CHILDREN) - cpu_before};
}

// The median, the least and the greatest of some timings.
struct Spread {
    double median = 0, least = 0, most = 0;
};
Spread spread_of(std::vector<double> times) {
    std::ranges::sort(times);
    const std::size_t n = times.size();
    const double median = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    return {median, times.front(), times.back()};
}

std::vector<double> seconds_of(const std::vector<Took>& took) {
    std::vector<double> out;
    for (const Took& t : took) out.push_back(t.seconds);
    return out;
}

// A camera's day of 24-megapixel JPEGs, as the camera benchmarks make them:
// two textured pictures at quality 92 (4:4:4 and 4:2:0) taking turns, each
// photo with its own EXIF (two bodies, seven serials, taken a second apart,
// every orientation), half of them with a 160 x 120 EXIF thumbnail, and a
// mark of its own inside its image data, so no two photos share image data.
struct CameraDay {
    std::vector<std::uint8_t> full_chroma = zev::testing::encode_camera_jpeg(6000, 4000, 92, true, 1);
    std::vector<std::uint8_t> half_chroma = zev::testing::encode_camera_jpeg(6000, 4000, 92, false, 2);
    std::vector<std::uint8_t> thumbnail = zev::testing::encode_camera_jpeg(160, 120, 80, false, 3);

    std::vector<std::uint8_t> photo(std::size_t i) const {
        const zev::testing::Exif exif = zev::testing::camera_like_exif(i, thumbnail);
        std::vector<std::uint8_t> image = i % 2 ? half_chroma : full_chroma;
        const std::string digits = fmt::format("{:08}", i);
        std::copy(digits.begin(), digits.end(), image.begin() + static_cast<std::ptrdiff_t>(image.size() / 2));
        return zev::testing::make_jpeg({.exif = exif, .image = std::move(image)});
    }
};

// Writes photos `first`, `first + step`, ... below `n` of the day into
// `dir`; answers their paths.
std::vector<fsys::path> day_into(const fsys::path& dir, const CameraDay& day, std::size_t first, std::size_t step,
                                 std::size_t n) {
    fsys::create_directories(dir);
    std::vector<fsys::path> out;
    for (std::size_t i = first; i < n; i += step) {
        out.push_back(dir / fmt::format("IMG_{:05}.JPG", i));
        write_file(out.back(), day.photo(i));
    }
    return out;
}

// The cores this process may run on (its affinity), at least 1.
std::size_t cores_here() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

// The source catalog a scan of `folder` leaves for these photos: each under
// its name, with the stamp it has and the digest of its bytes.
void catalogue_as_scanned(const scan_dir::ScanDir& dir, const fsys::path& folder, const std::vector<fsys::path>& photos,
                          const CameraDay& day) {
    scan::Catalog catalog;
    catalog.roots = {folder};
    catalog.first_folder = folder;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        struct stat status{};
        if (::stat(photos[i].c_str(), &status) != 0) throw std::runtime_error("a photo will not stat");
        const std::string name = photos[i].filename().string();
        const auto bytes = day.photo(i);
        catalog.sources[name] = scan::Source{photos[i], name, embed::hex_sha256_of({Bytes(bytes)}),
                                             false,     true, scan_dir::FileStamp::read(photos[i], status)};
    }
    if (!catalog.keep(dir)) throw std::runtime_error("the catalog could not be kept");
}

// One round's write pass of ours over fresh copies in `folder`, on
// `workers` workers, with every sync the ledger makes (`synced`) or each
// left out.
Took our_pass(const fsys::path& root, const CameraDay& day, std::size_t n, std::size_t workers, bool synced,
              std::uint64_t& files, std::uint64_t& directories, bool& complete) {
    const fsys::path folder = root / (synced ? "ours-synced" : "ours-unsynced");
    const fsys::path scans = root / (synced ? "scan-synced" : "scan-unsynced");
    const auto mine = day_into(folder, day, 0, 1, n);
    scan::ScanFile file;
    file.folder = folder;
    file.state.value = scan::Persisted::Scanned{1};
    const auto dir = scan_dir::ScanDir::at(scans);
    if (!scan::disk::write_scan_file(dir, file)) throw std::runtime_error("scan file");
    catalogue_as_scanned(dir, folder, mine, day);
    commit::PassInputs in;
    in.folder = file.folder;
    in.embed = zev::roster::Embed{"CODE=", 12};
    in.at_ms = 1;
    in.processors = static_cast<unsigned>(workers);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = mine[i].filename().string();
        in.frames.push_back({name, {AccessCode::make(fmt::format("a{}", i)).value()}});
        in.subjects[name] = {SubjectId{static_cast<std::int64_t>(i)}};
    }
    struct Quiet final : commit::Telling {
        void step(const commit::CommitStep&) override {}
    } quiet;
    ::sync();
    // Left to settle, as a shoot's photos have long before codes are written.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const auto ledger = ledger::Ledger::of(dir);
    skip_syncs = !synced;
    const std::uint64_t files_before = file_syncs, directories_before = directory_syncs;
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    const auto done = commit::write_pass(ledger, in, quiet);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpu_seconds(RUSAGE_SELF) - cpu_before;
    skip_syncs = false;
    if (synced) {
        files = file_syncs - files_before;
        directories = directory_syncs - directories_before;
    }
    complete = complete && done && done->written == n;
    std::error_code ignored;
    fsys::remove_all(folder, ignored);
    fsys::remove_all(scans, ignored);
    return {seconds, cpu};
}

// The disk's own floor for what the pass must make durable: the same
// photos' bytes, already in memory, written whole into new files by
// `threads` threads, each file synced once, with no read, digest or rename.
Took synced_copies(const fsys::path& root, const CameraDay& day, std::size_t n, std::size_t threads) {
    const fsys::path folder = root / "floor";
    fsys::create_directories(folder);
    std::vector<std::vector<std::uint8_t>> photos;
    for (std::size_t i = 0; i < n; ++i) photos.push_back(day.photo(i));
    ::sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> writers;
        for (std::size_t w = 0; w < threads; ++w)
            writers.emplace_back([&] {
                for (std::size_t i = next++; i < n; i = next++) {
                    const std::string file = (folder / fmt::format("IMG_{:05}.JPG", i)).string();
                    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                    bool ok = fd >= 0;
                    for (std::size_t done = 0; ok && done < photos[i].size();) {
                        const ssize_t put = ::write(fd, photos[i].data() + done, photos[i].size() - done);
                        ok = put > 0;
                        if (ok) done += static_cast<std::size_t>(put);
                    }
                    ok = ok && ::fsync(fd) == 0;
                    if (fd >= 0) ::close(fd);
                    if (!ok) failed = true;
                }
            });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpu_seconds(RUSAGE_SELF) - cpu_before;
    if (failed) throw std::runtime_error("a synced copy failed");
    std::error_code ignored;
    fsys::remove_all(folder, ignored);
    return {seconds, cpu};
}

// `processes` exiftool processes at once, each writing the same field
// (Copyright) into its share of fresh copies of the same photos (exiftool
// does not sync).
Took exiftools(const fsys::path& root, const CameraDay& day, std::size_t n, std::size_t processes) {
    const fsys::path parts = root / fmt::format("exiftool-{}", processes);
    for (std::size_t part = 0; part < processes; ++part)
        (void)day_into(parts / fmt::format("{}", part), day, part, processes, n);
    ::sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::string write = "exiftool -q -overwrite_original -Copyright=CODE=a0";
    std::string parallel = "(";
    for (std::size_t part = 0; part < processes; ++part)
        parallel += fmt::format("{} '{}' > /dev/null & ", write, (parts / fmt::format("{}", part)).string());
    parallel += "wait)";
    const Took took = timed(parallel);
    std::error_code ignored;
    fsys::remove_all(parts, ignored);
    return took;
}

// This machine's SHA-256 on one thread, in bytes a second: what each of the
// whole-photo digests the ledger takes costs.
double sha256_rate() {
    const std::vector<std::uint8_t> block(64 << 20, 0x5a);
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(text::sha256::of(block));
    return static_cast<double>(block.size()) /
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The write pass over ZEV_COMMIT_BENCH_PHOTOS camera-like 24-megapixel
// JPEGs (default 100), in the file system of the temporary directory, on the
// workers the pass takes for the cores this process may run on, against
// `exiftool -overwrite_original` writing the same field into copies of the
// same photos as one process and as a process for each core (up to 6):
// ZEV_BENCH_ROUNDS rounds (default 3), each timing ours with every sync, ours
// with each sync left out (the benchmark program's own fsync), the one
// exiftool, the exiftool for each core and the synced copies (the disk's
// floor), each round in another order. Reported as the median, least and
// greatest seconds of each and the median CPU milliseconds a photo, with the
// cores, the workers, the syncs counted per photo and the machine's
// one-thread SHA-256 rate.
void BM_WritePassAgainstExiftool(benchmark::State& state) {
    const std::size_t n = count_from("ZEV_COMMIT_BENCH_PHOTOS", 100);
    const std::size_t rounds = std::max<std::size_t>(1, count_from("ZEV_BENCH_ROUNDS", 3));
    const std::size_t cores = cores_here();
    const std::size_t workers = commit::worker_count(n, static_cast<unsigned>(cores));
    const std::size_t processes = std::min<std::size_t>(cores, 6);
    const fsys::path root = temp_root("zev-commit-bench");
    const CameraDay day;
    std::uint64_t day_bytes = 0;
    for (std::size_t i = 0; i < n; ++i) day_bytes += day.photo(i).size();
    std::vector<Took> synced, unsynced, one, many, floor;
    std::uint64_t files = 0, directories = 0;
    bool complete = true;
    for (auto _ : state) {
        for (std::size_t round = 0; round < rounds; ++round) {
            for (std::size_t k = 0; k < 5; ++k) {
                switch ((round + k) % 5) {
                    case 0:
                        synced.push_back(our_pass(root, day, n, workers, true, files, directories, complete));
                        break;
                    case 1:
                        many.push_back(exiftools(root, day, n, processes));
                        break;
                    case 2:
                        floor.push_back(synced_copies(root, day, n, workers));
                        break;
                    case 3:
                        one.push_back(exiftools(root, day, n, 1));
                        break;
                    default:
                        unsynced.push_back(our_pass(root, day, n, workers, false, files, directories, complete));
                        break;
                }
            }
        }
        if (!complete) state.SkipWithError("the pass did not write every photo");
        state.SetIterationTime(spread_of(seconds_of(synced)).median);
    }
    const auto report = [&](const char* name, const std::vector<Took>& took) {
        std::vector<double> cpu;
        for (const Took& t : took) cpu.push_back(t.cpu * 1e3 / static_cast<double>(n));
        const Spread s = spread_of(seconds_of(took));
        state.counters[fmt::format("{}_median_s", name)] = s.median;
        state.counters[fmt::format("{}_least_s", name)] = s.least;
        state.counters[fmt::format("{}_most_s", name)] = s.most;
        state.counters[fmt::format("{}_cpu_ms_per_photo", name)] = spread_of(cpu).median;
    };
    report("synced", synced);
    report("unsynced", unsynced);
    report("one", one);
    report("many", many);
    report("floor", floor);
    state.counters["cores"] = static_cast<double>(cores);
    state.counters["workers"] = static_cast<double>(workers);
    state.counters["processes"] = static_cast<double>(processes);
    state.counters["rounds"] = static_cast<double>(rounds);
    state.counters["photos"] = static_cast<double>(n);
    state.counters["photo_MB"] = static_cast<double>(day_bytes) / static_cast<double>(n) / 1e6;
    state.counters["file_syncs_per_photo"] = static_cast<double>(files) / static_cast<double>(n);
    state.counters["dir_syncs_per_photo"] = static_cast<double>(directories) / static_cast<double>(n);
    state.counters["sha256_GB_per_s"] = sha256_rate() / 1e9;
    std::error_code ignored;
    fsys::remove_all(root, ignored);
}
BENCHMARK(BM_WritePassAgainstExiftool)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    count_sync(fd);
    if (skip_syncs) return 0;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) {
    count_sync(fd);
    if (skip_syncs) return 0;
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
