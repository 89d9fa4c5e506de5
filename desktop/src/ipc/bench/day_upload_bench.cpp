// A whole generated picture day uploaded through the application as start-up
// assembles it, to the loopback fake platform with no faults: the day is
// written, scanned, committed and surveyed first (not timed); the figure runs
// from the press of Upload until the queue is idle again, every photo stored
// in its album and filed under its codes. ZEV_BENCH_DAY_PHOTOS sets the
// day's size (1,000 unless told); its files go to a temporary folder in /tmp.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "desktop/src/ipc/tests/support/day_app.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"

namespace {

namespace fsys = std::filesystem;

int day_photos() {
    const char* told = std::getenv("ZEV_BENCH_DAY_PHOTOS");
    return told ? std::max(96, std::atoi(told)) : 1000;
}

void UploadsAGeneratedDayToTheLoopbackPlatform(benchmark::State& state) {
    // One keyring for the process: the session bus is taken once.
    static zev::keychain::testing::PrivateKeyring keyring;
    const int photos = day_photos();
    double seconds = 0;
    std::size_t stored = 0;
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
                zev::ipc::testing::press(app, day, print);
                while (!zev::ipc::testing::queue_idle(app, day.login))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                state.PauseTiming();
                stored += fake.studio().photos.size();
            } catch (const std::exception& e) {
                state.SkipWithError(e.what());
            }
        }
        std::error_code ignored;
        fsys::remove_all(dir, ignored);
        state.ResumeTiming();
    }
    state.counters["photos"] = static_cast<double>(stored) / static_cast<double>(state.iterations());
    state.counters["photos_per_s"] = seconds > 0 ? static_cast<double>(stored) / seconds : 0;
}
BENCHMARK(UploadsAGeneratedDayToTheLoopbackPlatform)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
