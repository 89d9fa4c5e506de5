// One confirmed job of many generated frames (16,000 and 50,000 unless
// ZEV_BENCH_MANY_FRAMES, a comma-separated list, says otherwise) queued to
// the application as start-up assembles it and run against the loopback
// platform until the queue is idle. ZEV_BENCH_ROUNDS rounds (5 unless told)
// each run every size once, ascending in one round and descending in the
// next, so that a load that rises or falls weighs on each size alike.
// The figures are the process's peak thread count and peak count of memory
// mappings while the queue runs, next to those before it started: a round
// that kept a thread (and its stack) per frame would grow both with the job.
// The counters also tell how the job ended ("outcome" is the arm's index,
// 0 done) and how many photos the platform stored; a stop is printed as the
// job's record keeps it. The frames are tiny JPEG files in a temporary folder
// under /tmp. After the last run the median seconds of each size are printed
// with the least and greatest, and the growth from the second-largest size
// to the largest (the median of the rounds' growths, with the least and
// greatest) beside the ideal, with the load.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop/src/app/bench/rounds.hpp"
#include "desktop/src/app/tests/support/day_app.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/upload_record/row.hpp"
#include "desktop/src/usage/report.hpp"
#include "desktop/src/upload/confirm/queue.hpp"
#include "desktop/src/upload/engine/failure.hpp"
#include "desktop/src/upload/engine/uploads.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"

namespace {

namespace fsys = std::filesystem;
constexpr std::int64_t bench_job = 4100;
// The platform lists at most 199 pages of 100 photos of an album, so the
// frames go into classes of a school's size, and each code is one child's.
constexpr int frames_per_album = 500;
constexpr int frames_per_code = 10;

std::vector<int> many_frames() {
    std::vector<int> out = zev::app::bench_rounds::sizes_from("ZEV_BENCH_MANY_FRAMES", "16000,50000", 10);
    if (out.empty()) out.push_back(50000);
    return out;
}

// Every run in order: each size once a round, alternating.
const std::vector<int>& runs() {
    static const std::vector<int> all =
        zev::app::bench_rounds::alternating(many_frames(), zev::app::bench_rounds::rounds_from_env(5));
    return all;
}

// The seconds each size took from the retry to the idle queue, a figure for
// each round in the order of the rounds; and how many runs have ended.
std::map<int, std::vector<double>>& seconds_by_size() {
    static std::map<int, std::vector<double>> seconds;
    return seconds;
}
std::size_t& runs_ended() {
    static std::size_t ended = 0;
    return ended;
}

void print_growth(const std::vector<int>& sizes) {
    using zev::app::bench_rounds::spread_of;
    const auto& seconds = seconds_by_size();
    const auto text = [](const zev::app::bench_rounds::Spread& s, const char* unit) {
        return fmt::format("{:.3f}{} [{:.3f}-{:.3f}]", s.median, unit, s.least, s.most);
    };
    std::printf(
        "\nThe many-frames upload, press to idle queue (seconds), load %s; the median of %zu runs a size "
        "[least-greatest]\n",
        zev::app::bench_rounds::load_now().c_str(), runs().size() / sizes.size());
    for (int n : sizes)
        if (auto it = seconds.find(n); it != seconds.end())
            std::printf("  %6d frames %s\n", n, text(spread_of(it->second), " s").c_str());
    if (sizes.size() >= 2) {
        const int from = sizes[sizes.size() - 2];
        const int to = sizes.back();
        auto a = seconds.find(from);
        auto b = seconds.find(to);
        if (a != seconds.end() && b != seconds.end()) {
            const auto growth = zev::app::bench_rounds::growths(a->second, b->second);
            if (!growth.empty())
                std::printf("  %d to %d frames: %s (ideal %.1fx)\n", from, to, text(spread_of(growth), "x").c_str(),
                            static_cast<double>(to) / from);
        }
    }
    std::fflush(stdout);
}

// A 16 x 16 grey picture whose first pixel holds `seed`, so that no two
// frames have the same bytes.
std::string tiny_jpeg(int seed) {
    std::vector<unsigned char> rgb(std::size_t{16} * 16 * 3, 128);
    rgb[0] = static_cast<unsigned char>(seed & 0xff);
    rgb[1] = static_cast<unsigned char>((seed >> 8) & 0xff);
    rgb[2] = static_cast<unsigned char>((seed >> 16) & 0xff);
    struct TjFree {
        void operator()(void* handle) const { tjDestroy(handle); }
    };
    std::unique_ptr<void, TjFree> handle(tjInitCompress());
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (!handle ||
        tjCompress2(handle.get(), rgb.data(), 16, 16 * 3, 16, TJPF_RGB, &jpeg, &size, TJSAMP_444, 100, 0) != 0)
        throw std::runtime_error("TurboJPEG could not encode a frame");
    std::string out(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    return out;
}

// "Threads:" of /proc/self/status, and the lines of /proc/self/maps.
std::size_t threads_now() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Threads:")) return std::stoul(line.substr(8));
    return 0;
}
std::size_t mappings_now() {
    std::ifstream maps("/proc/self/maps");
    std::size_t lines = 0;
    for (std::string line; std::getline(maps, line);) ++lines;
    return lines;
}

// Signs in, writes the frames and queues them as one confirmed upload into
// classes of `frames_per_album`, `frames_per_code` frames to a code; answers
// the login.
std::string queue_many(zev::app::testing::DayApp& app, const fsys::path& photos, int frames) {
    const nlohmann::json signed_in = app.call("sign_in", {{"username", "ann"}, {"password", "pw"}});
    if (signed_in.dump().find("signed-in") == std::string::npos)
        throw std::runtime_error("sign-in: " + signed_in.dump());
    app.call("refresh_jobs", {{"query", ""}, {"today", zev::provider::testing::local_day(0)}});
    const std::string login = app.uploads->whose().value_or("");
    if (login.empty()) throw std::runtime_error("nobody signed in");

    zev::upload::confirm::Prepared prepared;
    fsys::create_directories(photos);
    prepared.folder = photos;
    prepared.press = 1;
    prepared.usage = zev::upload::confirm::Counted{5, zev::usage::JobUsage{}};
    prepared.upload.job = zev::JobId{bench_job};
    prepared.upload.one_album = "Everyone";
    for (int i = 0; i < frames; ++i) {
        const std::string name = "frame" + std::to_string(i) + ".jpg";
        std::ofstream(photos / name, std::ios::binary) << tiny_jpeg(i);
        zev::provider::UploadFrame frame;
        frame.photo = name;
        frame.passwords = {zev::provider::PasswordId{1 + i / frames_per_code}};
        frame.album = "Class " + std::to_string(1 + i / frames_per_album);
        frame.order = static_cast<std::uint32_t>(i + 1);
        prepared.upload.frames.push_back(frame);
        prepared.paths[name] = photos / name;
    }
    const fsys::path folder = app.jobs->where.scans / login / std::to_string(bench_job);
    const fsys::path roster = app.jobs->where.rosters / login / (std::to_string(bench_job) + ".roster");
    fsys::create_directories(roster.parent_path());
    std::ofstream(roster) << "sealed";
    fsys::create_directories(folder);
    const auto events = std::vector<zev::upload::ledger::Event>{
        zev::upload::ledger::Event{zev::upload::ledger::Event::Begun{static_cast<std::uint64_t>(frames)}}};
    if (!app.jobs->ledgers.of(folder)->append(events, 10)) throw std::runtime_error("the record was not written");
    const auto dir = zev::scan_dir::ScanDir::at(folder);
    zev::scan::Catalog catalog;
    catalog.roots = {photos};
    catalog.first_folder = photos;
    if (!catalog.keep(dir) || !zev::upload::confirm::queue::keep(dir, prepared) ||
        !zev::upload::confirm::queue::write(app.jobs->where, login,
                                            {{zev::JobId{bench_job}, zev::StudioId{5}, 100, 1}}))
        throw std::runtime_error("the job was not queued");
    return login;
}

void QueuesOneJobOfManyFramesToTheLoopbackPlatform(benchmark::State& state) {
    // One keyring for the process: the session bus is taken once.
    static zev::keychain::testing::PrivateKeyring keyring;
    const int frames = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::string pattern = (fsys::temp_directory_path() / "zev-frames-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            state.SkipWithError("no temporary folder");
            return;
        }
        const fsys::path dir = pattern;
        {
            zev::provider::testing::FakePlatform fake;
            fake.keep_bodies(false);
            fake.edit([frames](zev::provider::testing::FakeStudio& s) {
                s.users.push_back({"ann", "pw"});
                s.accounts = {5};
                s.storage[5] = zev::provider::testing::FakeStorage{1ull << 40, 0, 1ull << 40, false};
                s.jobs = {{bench_job, "Oak Primary", "oak-primary", "created", zev::provider::testing::local_day(0),
                           std::nullopt, 3}};
                for (int code = 1; code <= (frames + frames_per_code - 1) / frames_per_code; ++code)
                    s.passwords.push_back(zev::provider::testing::FakePassword{
                        code, bench_job, "C" + std::to_string(code), 99 + code, "photo", true});
            });
            try {
                zev::app::testing::DayApp app(dir / "data", fake.base());
                const std::string login = queue_many(app, dir / "photos", frames);
                const std::size_t threads_before = threads_now();
                const std::size_t mappings_before = mappings_now();
                std::atomic<bool> running{true};
                std::size_t peak_threads = threads_before;
                std::size_t peak_mappings = mappings_before;
                std::thread sampler([&] {
                    while (running) {
                        peak_threads = std::max(peak_threads, threads_now());
                        peak_mappings = std::max(peak_mappings, mappings_now());
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                });
                state.ResumeTiming();
                const auto began = std::chrono::steady_clock::now();
                app.call("retry_uploads", nlohmann::json::object());
                while (!zev::app::testing::queue_idle(app, login))
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
                state.PauseTiming();
                seconds_by_size()[frames].push_back(took.count());
                running = false;
                sampler.join();
                // How the job ended: the outcome's arm and, where frames
                // failed, how many and the first one's failure.
                {
                    const auto reading = app.uploads->engine->reading.lock();
                    state.counters["queue"] = static_cast<double>(reading->queue.value.index());
                    if (!reading->ended.empty()) {
                        const auto& outcome = reading->ended.back().second.outcome.value;
                        state.counters["outcome"] = static_cast<double>(outcome.index());
                        if (std::holds_alternative<zev::upload::engine::Outcome::Stopped>(outcome)) {
                            // The stop as the job's record keeps it.
                            std::ifstream record(app.jobs->where.scans / login / std::to_string(bench_job) /
                                                 "upload.jsonl");
                            std::string line, last;
                            while (std::getline(record, line))
                                if (line.find("\"stopped\"") != std::string::npos) last = line;
                            std::fprintf(stderr, "the job stopped: %s\n", last.c_str());
                        }
                        if (const auto* failures = std::get_if<zev::upload::engine::Outcome::WithFailures>(&outcome)) {
                            state.counters["failed"] =
                                static_cast<double>(failures->unchanged.size() + failures->changed.size());
                            const auto& first =
                                failures->unchanged.empty() ? failures->changed.front() : failures->unchanged.front();
                            std::fprintf(stderr, "first failed frame: %s %s\n", first.first.c_str(),
                                         zev::upload::engine::write_failure(first.second).dump().c_str());
                        }
                    }
                }
                state.counters["frames"] = frames;
                state.counters["stored"] = static_cast<double>(fake.studio().photos.size());
                state.counters["threads_before"] = static_cast<double>(threads_before);
                state.counters["threads_peak"] = static_cast<double>(peak_threads);
                state.counters["maps_before"] = static_cast<double>(mappings_before);
                state.counters["maps_peak"] = static_cast<double>(peak_mappings);
            } catch (const std::exception& e) {
                state.SkipWithError(e.what());
            }
        }
        std::error_code ignored;
        fsys::remove_all(dir, ignored);
        state.ResumeTiming();
    }
    if (++runs_ended() == runs().size()) print_growth(many_frames());
}
BENCHMARK(QueuesOneJobOfManyFramesToTheLoopbackPlatform)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int n : runs()) b->Arg(n);
    })
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
