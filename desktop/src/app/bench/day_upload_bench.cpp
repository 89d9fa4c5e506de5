// A whole generated picture day uploaded through the application as start-up
// assembles it, to the loopback fake platform with no faults: the day is
// written, scanned, committed and surveyed first (not timed); the figure runs
// from the press of Upload until the queue is idle again, every photo stored
// in its album and filed under its codes. ZEV_BENCH_DAY_PHOTOS sets the
// day's size (1,000 unless told); its files go to a temporary folder in /tmp.
//
// In the same run a shell script with curl sends the same photo files to the
// same platform as a script would: one upload and one filing per photo (into
// the album and under the first code the application used for it), as many
// photos at once as a run starts with in flight. "requests_per_photo" counts
// every request the application made after the press; "ours_vs_curl" is the
// script's time per photo over ours.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "desktop/src/app/tests/support/day_app.hpp"
#include "desktop/src/upload/engine/tuning.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"

extern char** environ;

namespace {

namespace fsys = std::filesystem;

// One photo after another per worker: its upload, its id read from the
// answer, its filing. Arguments: the base address, the workers, the list
// (file, album, code; NUL-separated).
constexpr const char* curl_script = R"sh(
set -euo pipefail
base=$1 workers=$2 list=$3
export base
one() {
  local id
  id=$(curl -sS --fail -H "Authorization: Bearer bench" -F type=individual -F "gallery_id=$2" -F order=1 \
    -F "file=@$1;type=image/jpeg" "$base/photos" | sed -E 's/.*"id":"([^"]+)".*/\1/')
  curl -sS --fail -o /dev/null -H "Authorization: Bearer bench" -H "Content-Type: application/json" \
    --data "[{\"photo_id\":\"$id\"}]" "$base/passwords/$3/photos"
}
export -f one
xargs -0 -n 3 -P "$workers" bash -c 'one "$@"' _ <"$list"
)sh";

bool run_script(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv.front(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The kind of request a target is, for the counts.
std::string kind_of(const zev::testing::Received& r) {
    const std::string path = r.target.substr(0, r.target.find('?'));
    if (r.method == "POST" && path.ends_with("/photos") && path.find("/passwords/") != std::string::npos)
        return "filings";
    if (r.method == "POST" && path.ends_with("/photos")) return "uploads";
    if (r.method == "GET" && path.ends_with("/photos") && path.find("/passwords/") != std::string::npos)
        return "filing_reads";
    if (r.method == "GET" && path.ends_with("/passwords")) return "code_lists";
    if (r.method == "GET" && path.find("/galleries") != std::string::npos) return "album_reads";
    return "other";
}

// The script's list: each photo the application stored, as the file of the
// day it came from (by name, else the day's photos in turn), its album and
// the first code it is filed under.
std::size_t write_curl_list(const fsys::path& list, const zev::testing::FakeStudio& studio,
                            const zev::testing::PictureDay& day, const fsys::path& photos) {
    std::map<std::string, std::int64_t> code_of;
    for (const auto& [code, filed] : studio.filings)
        for (const std::string& photo : filed) code_of.emplace(photo, code);
    std::ofstream out(list, std::ios::binary);
    std::size_t written = 0;
    for (std::size_t i = 0; i < studio.photos.size(); ++i) {
        const auto& photo = studio.photos[i];
        const auto code = code_of.find(photo.id);
        if (code == code_of.end()) continue;
        fsys::path file = photos / photo.file_name;
        if (!fsys::exists(file)) file = photos / day.photos[i % day.photos.size()].file;
        out << file.string() << '\0' << photo.album << '\0' << code->second << '\0';
        ++written;
    }
    return written;
}

int day_photos() {
    const char* told = std::getenv("ZEV_BENCH_DAY_PHOTOS");
    return told ? std::max(96, std::atoi(told)) : 1000;
}

void UploadsAGeneratedDayToTheLoopbackPlatform(benchmark::State& state) {
    // One keyring for the process: the session bus is taken once.
    static zev::keychain::testing::PrivateKeyring keyring;
    const int photos = day_photos();
    double seconds = 0;
    double curl_seconds = 0;
    std::size_t stored = 0;
    std::size_t curl_photos = 0;
    std::map<std::string, std::size_t> requests;
    const auto workers = zev::upload::engine::Tuning{}.starting_in_flight();
    for (auto _ : state) {
        state.PauseTiming();
        std::string pattern = (fsys::temp_directory_path() / "zev-day-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            state.SkipWithError("no temporary folder");
            return;
        }
        const fsys::path dir = pattern;
        {
            zev::testing::FakePlatform fake;
            fake.keep_bodies(false);
            zev::testing::PictureDay day =
                zev::testing::plan_day({.seed = 1, .subjects = std::max(24, photos / 10), .photos = photos});
            fake.edit([&](zev::testing::FakeStudio& studio) {
                studio.users.push_back({"ann", "pw"});
                studio.accounts = {day.studio.value};
                studio.storage[day.studio.value] = zev::testing::FakeStorage{1ull << 40, 0, 1ull << 40, false};
                studio.jobs = {{day.job.value, "Picture day", "day-1", "created", "2026-05-04", std::nullopt, 24}};
                std::int64_t id = 100;
                for (const auto& [subject, code] : day.access_codes)
                    studio.passwords.push_back({++id, day.job.value, code, subject.value});
            });
            try {
                zev::ipc::testing::DayApp app(dir / "data", fake.base());
                const std::string print = zev::ipc::testing::ready_day(app, day, dir / "data", dir / "photos");
                state.ResumeTiming();
                const auto start = std::chrono::steady_clock::now();
                fake.forget_requests();
                zev::ipc::testing::press(app, day, print);
                while (!zev::ipc::testing::queue_idle(app, day.login))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                state.PauseTiming();
                for (const auto& r : fake.requests()) ++requests[kind_of(r)];
                const zev::testing::FakeStudio studio = fake.studio();
                stored += studio.photos.size();

                // The script, on the same files and platform.
                fake.edit([](zev::testing::FakeStudio& s) { s.access_tokens.insert("bench"); });
                const fsys::path list = dir / "curl.list";
                const std::size_t sending = write_curl_list(list, studio, day, dir / "photos");
                const std::size_t before = fake.studio().photos.size();
                const auto curl_start = std::chrono::steady_clock::now();
                if (!run_script(
                        {"bash", "-c", curl_script, "curl-day", fake.base(), std::to_string(workers), list.string()}))
                    state.SkipWithError("the curl script failed");
                curl_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - curl_start).count();
                if (fake.studio().photos.size() - before != sending)
                    state.SkipWithError("the curl script did not store every photo");
                curl_photos += sending;
            } catch (const std::exception& e) {
                state.SkipWithError(e.what());
            }
        }
        std::error_code ignored;
        fsys::remove_all(dir, ignored);
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["photos"] = static_cast<double>(stored) / runs;
    state.counters["photos_per_s"] = seconds > 0 ? static_cast<double>(stored) / seconds : 0;
    std::size_t all = 0;
    for (const auto& [kind, count] : requests) {
        all += count;
        state.counters[kind] = static_cast<double>(count) / runs;
    }
    state.counters["requests_per_photo"] = stored > 0 ? static_cast<double>(all) / static_cast<double>(stored) : 0;
    state.counters["curl_workers"] = workers;
    state.counters["curl_photos_per_s"] = curl_seconds > 0 ? static_cast<double>(curl_photos) / curl_seconds : 0;
    state.counters["ours_vs_curl"] =
        seconds > 0 && curl_photos > 0
            ? (curl_seconds / static_cast<double>(curl_photos)) / (seconds / static_cast<double>(stored))
            : 0;
}
BENCHMARK(UploadsAGeneratedDayToTheLoopbackPlatform)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
