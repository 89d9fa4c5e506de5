// Streaming generated 24-megapixel JPEGs to the loopback fake platform, one
// photo after another, against `curl -F` uploading the same files to the
// same fake in the same run (one curl process, one request per file, its
// connection reused). Our figure covers the whole send: reading the file and
// checking it for codes, recording the attempt, streaming it from disk with
// every chunk checked, and recording the answer.
//
// ZEV_BENCH_UPLOAD_COUNT sets how many photos (200 unless told).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/src/upload/send/send.hpp"
#include "desktop/src/upload/send/tests/support/send_run.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"  // compiled in by the scan benchmarks
#include "provider/tests/support/fake_platform.hpp"

extern char** environ;

namespace {

using namespace zev;
using namespace zev::upload;

int photo_count() {
    if (const char* count = std::getenv("ZEV_BENCH_UPLOAD_COUNT"); count && *count) return std::max(1, std::atoi(count));
    return 200;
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
    testing::FixtureDir photos;
    std::vector<std::filesystem::path> paths = testing::write_camera_day(photos.path(), count);
    std::uint64_t total = 0;
    for (const auto& p : paths) total += std::filesystem::file_size(p);

    testing::FakePlatform fake;
    fake.keep_bodies(false);
    fake.edit([](testing::FakeStudio& s) {
        s.access_tokens = {"tok"};
        s.albums.push_back(testing::FakeAlbum{11, 7, "Class 4B", false});
    });
    Transport transport = *Transport::make("zev-bench");
    GotPhoto platform = GotPhoto::at(fake.base());
    SystemClock clock;
    Requests requests{transport, clock, [] {}, {}, [](Clock::Instant) {}};
    PostingTable postings;
    PostsOnWire posts;
    Sender sender{transport, platform, requests, clock, postings, posts, {}};
    const CodeCut& cut = embed_cut();
    testing::FixtureDir scan;

    std::vector<std::pair<UploadFrame, FrameNow>> frames;
    for (const auto& path : paths) {
        UploadFrame frame{path.filename().string(), std::nullopt, PhotoKind::individual, PhotoFormat::jpeg, {}, 1};
        frames.emplace_back(frame, read_frame(path, "CODE=", cut)->now());
    }

    double ours_s = 0;
    double curl_s = 0;
    for (auto _ : state) {
        testing::SendRunFake run(scan.path(), JobId{7}, cut);
        for (std::size_t i = 0; i < paths.size(); ++i) run.sources[frames[i].first.photo] = paths[i];
        auto start = std::chrono::steady_clock::now();
        for (const auto& [frame, now] : frames) {
            if (!send(sender, run, frame, frame.photo, now, AlbumId{11}, std::nullopt).is<DeliverOutcome::Answered>())
                state.SkipWithError("a send was not answered");
        }
        ours_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        std::vector<std::string> args = {"curl"};
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (i > 0) args.push_back("--next");
            for (std::string a : {"-s", "-o", "/dev/null", "-H", "Authorization: Bearer tok", "-F",
                                  "type=individual", "-F", "gallery_id=11", "-F", "order=1", "-F"})
                args.push_back(a);
            args.push_back("file=@" + paths[i].string() + ";type=image/jpeg");
            args.push_back(fake.base() + "/photos");
        }
        start = std::chrono::steady_clock::now();
        if (!run_curl(args)) state.SkipWithError("curl failed");
        curl_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double mb = static_cast<double>(total) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["photos"] = count;
    state.counters["MB"] = static_cast<double>(total) / 1e6;
    state.counters["ours_MBps"] = mb / ours_s;
    state.counters["curl_MBps"] = mb / curl_s;
    state.counters["ours_vs_curl"] = curl_s / ours_s;
}
BENCHMARK(UploadStreams24MpJpegsAgainstCurl)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
