// Streaming generated 24-megapixel JPEGs to the loopback fake platform
// against `curl -F` uploading the same files to the same fake in the same
// run (one curl process, one request per file, its connection reused). Our
// figures cover the whole send: reading the file and checking it for codes,
// recording the attempt in the upload record (a synced append), streaming it
// from disk with every chunk checked, and recording the answer; once one
// photo after another, like curl, and once with 4 photos in flight, as a
// run's pace lets it (it starts at 10).
//
// The photos are 6000 x 4000 with a grain, so each is as large as a camera's
// (about 8 MB), one shared picture under each file's own EXIF.
// ZEV_BENCH_UPLOAD_COUNT sets how many photos (200 unless told).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "desktop/src/upload/send/send.hpp"
#include "desktop/src/upload/send/tests/support/send_run.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"  // compiled in by the scan benchmarks
#include "provider/tests/support/fake_platform.hpp"

namespace {

using namespace zev;
using namespace zev::upload;

int photo_count() {
    if (const char* count = std::getenv("ZEV_BENCH_UPLOAD_COUNT"); count && *count)
        return std::max(1, std::atoi(count));
    return 200;
}

// A 6000 x 4000 picture: a gradient under a fixed grain, encoded at 90.
zev::testing::Bytes grainy_picture() {
    const int width = 6000, height = 4000;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                int grain = static_cast<int>(seed >> 27) - 16;
                int value = (x * 255 / width + y * 255 / height + c * 60) / 2 + grain;
                pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::clamp(value, 0, 255));
            }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
    zev::testing::Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

std::vector<std::filesystem::path> write_grainy_day(const std::filesystem::path& dir, int count) {
    zev::testing::Bytes picture = grainy_picture();
    std::vector<std::filesystem::path> out;
    for (int i = 0; i < count; ++i) {
        zev::testing::Exif exif;
        exif.make = "Camera";
        exif.date_time_original = "2026:05:04 09:" + std::to_string(10 + i / 60) + ":" + std::to_string(10 + i % 50);
        out.push_back(dir / ("IMG_" + std::to_string(1000 + i) + ".JPG"));
        zev::testing::write_file(out.back(), zev::testing::make_jpeg({.exif = exif, .image = picture}));
    }
    return out;
}

// Runs curl with `args`; whether it exited 0.
bool run_curl(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void UploadStreams24MpJpegsAgainstCurl(benchmark::State& state) {
    const int count = photo_count();
    zev::testing::FixtureDir photos;
    std::vector<std::filesystem::path> paths = write_grainy_day(photos.path(), count);
    std::uint64_t total = 0;
    for (const auto& p : paths) total += std::filesystem::file_size(p);

    zev::provider::testing::FakePlatform fake;
    fake.keep_bodies(false);
    fake.edit([](zev::provider::testing::FakeStudio& s) {
        s.access_tokens = {"tok"};
        s.albums.push_back(zev::provider::testing::FakeAlbum{11, 7, "Class 4B", false});
    });
    net::Transport transport = *net::Transport::make(::zev::provider::testing::test_user_agent());
    provider::GotPhoto platform = provider::GotPhoto::at(fake.base());
    net::SystemClock clock;
    net::Requests requests{transport, clock, [] {}, {}, [](net::Clock::Instant) {}};
    send::PostingTable postings;
    send::PostsOnWire posts;
    send::Sender sender{transport, platform, requests, clock, postings, posts, {}};
    const embed::CodeCut& cut = embed::embed_cut();
    zev::testing::FixtureDir scan;

    std::vector<std::pair<provider::UploadFrame, naming::FrameNow>> frames;
    for (const auto& path : paths) {
        provider::UploadFrame frame{path.filename().string(),    std::nullopt, provider::PhotoKind::individual,
                                    provider::PhotoFormat::jpeg, {},           1};
        frames.emplace_back(frame, send::read_frame(path, "CODE=", cut)->now());
    }

    double ours_s = 0;
    double ours_parallel_s = 0;
    double curl_s = 0;
    const std::string agent = ::zev::provider::testing::test_user_agent();
    for (auto _ : state) {
        auto send_all = [&](unsigned width) {
            send::testing::SendRunFake run(scan.path(), JobId{7}, cut);
            for (std::size_t i = 0; i < paths.size(); ++i) run.sources[frames[i].first.photo] = paths[i];
            std::atomic<std::size_t> next{0};
            std::atomic<bool> failed{false};
            auto worker = [&] {
                for (std::size_t i; (i = next.fetch_add(1)) < frames.size();) {
                    const auto& [frame, now] = frames[i];
                    if (!send::send(sender, run, frame, frame.photo, now, provider::AlbumId{11}, std::nullopt)
                             .is<send::DeliverOutcome::Answered>())
                        failed = true;
                }
            };
            auto start = std::chrono::steady_clock::now();
            std::vector<std::thread> threads;
            for (unsigned t = 1; t < width; ++t) threads.emplace_back(worker);
            worker();
            for (auto& t : threads) t.join();
            if (failed) state.SkipWithError("a send was not answered");
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        ours_s += send_all(1);
        ours_parallel_s += send_all(4);

        std::vector<std::string> args = {"curl"};
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (i > 0) args.push_back("--next");
            for (std::string a :
                 {"-s", "-o", "/dev/null", "-H", "Authorization: Bearer tok", "-H", "Accept: application/json", "-A",
                  agent.c_str(), "-F", "type=individual", "-F", "gallery_id=11", "-F", "order=1", "-F"})
                args.push_back(a);
            args.push_back("file=@" + paths[i].string() + ";type=image/jpeg");
            args.push_back(fake.base() + "/photos");
        }
        auto start = std::chrono::steady_clock::now();
        if (!run_curl(args)) state.SkipWithError("curl failed");
        curl_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // curl's requests count only when the platform took them as ours.
        if (!fake.take_violations().empty()) state.SkipWithError("the platform refused what curl sent");
    }
    const double mb = static_cast<double>(total) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["photos"] = count;
    state.counters["MB"] = static_cast<double>(total) / 1e6;
    state.counters["ours_MBps"] = mb / ours_s;
    state.counters["curl_MBps"] = mb / curl_s;
    state.counters["ours_vs_curl"] = curl_s / ours_s;
    state.counters["ours4_MBps"] = mb / ours_parallel_s;
    state.counters["ours4_vs_curl"] = curl_s / ours_parallel_s;
}
BENCHMARK(UploadStreams24MpJpegsAgainstCurl)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
