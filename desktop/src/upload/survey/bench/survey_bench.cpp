// The upload survey's platform reading of a job of 1,000 generated photos
// against the loopback fake platform: the first survey (every photo read and
// hashed, the digests file written) and a refresh that starts again from the
// digests file (no photo read again).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "desktop/src/scan/catalog.hpp"
#include "core/support/gcc_diagnostic.hpp"
#include "core/text/sha256.hpp"
#include "desktop/src/scan/photo_row.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/upload/survey/run.hpp"
#include "desktop/src/upload/survey/survey.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"  // compiled in by the scan benchmarks
#include "net/tests/support/fake_spending.hpp"
#include "provider/tests/support/fake_platform.hpp"  // compiled in by the send benchmarks

namespace zev::upload::survey {

using ::zev::provider::AlbumId;
namespace {

constexpr int photos = 1000;

// Builds the id text for photo `n`, padded to twelve digits so that ids keep one length from 1 to
// 1000.
std::string photo_text(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return id;
}

// The world both benchmarks read: a temporary folder of pictures, a catalog that knows them, and a
// fake platform holding one job. The picture names tie the three together, as catalog entry, frame
// and platform photo use the same "p0.jpg" to "p999.jpg".
struct Day {
    std::filesystem::path root;
    std::filesystem::path folder;
    std::shared_ptr<ledger::UploadLedger> ledger;
    std::vector<std::string> frames;
    zev::provider::testing::FakePlatform fake;

    Day() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zev-survey-bench-XXXXXX").string();
        // `mkdtemp` writes the final name over the X letters in place, so it needs a string it may
        // change.
        root = ::mkdtemp(pattern.data());
        folder = root / "photos";
        std::filesystem::create_directories(folder);
        ledger = std::make_shared<ledger::UploadLedger>(root / "scan");
        // The catalog is kept in this folder further down, so it is created first.
        std::filesystem::create_directories(ledger->folder());
        scan::Catalog catalog;
        catalog.roots = {folder};
        catalog.first_folder = folder;
        for (int i = 0; i < photos; ++i) {
            const std::string name = "p" + std::to_string(i) + ".jpg";
            // Widths run from 64 to 127 and start over: picture 130 is 64 + 2 = 66 wide.
            const auto jpeg = zev::testing::encode_jpeg(64 + i % 64, 48);
            const auto path = folder / name;
            std::FILE* out = std::fopen(path.c_str(), "wb");
            std::fwrite(jpeg.data(), 1, jpeg.size(), out);
            // Closed before the `stat` below, so buffered bytes are flushed and the stamp is that
            // of the finished file.
            std::fclose(out);
            struct stat st{};
            ::stat(path.c_str(), &st);
            scan::Source source;
            source.path = path;
            source.photo = name;
            // Taken from the same bytes that were written, so the catalog's digest matches the
            // file on disk.
            source.digest = text::sha256::hex_of(std::string(jpeg.begin(), jpeg.end()));
            source.stamp = scan_dir::FileStamp::read(path, st);
            catalog.sources.emplace("s" + std::to_string(i), source);
            frames.push_back(name);
        }
        (void)catalog.keep(scan_dir::ScanDir::at(ledger->folder()));
        fake.edit([](zev::provider::testing::FakeStudio& s) {
            // This token and account 5 are the ones `survey_once` uses for its login token and its
            // studio id.
            s.access_tokens = {"tok"};
            s.accounts = {5};
            s.storage[5] = zev::provider::testing::FakeStorage{1u << 30, 0, 1u << 30, false};
            s.jobs.push_back(
                zev::provider::testing::FakeJob{7, "Day", "day", "created", std::nullopt, std::nullopt, std::nullopt});
            // Albums get ids 100 to 109, and the photos below are dealt out by the last digit of
            // their number: photo 23 goes to album 103, and each album ends up with 100.
            for (int a = 0; a < 10; ++a) s.albums.push_back({100 + a, 7, "Class " + std::to_string(a), false});
            // gcc 12 takes the letter put before each number for a copy of more than 2^63 bytes (its bug 105651).
            ZEV_GCC_DIAGNOSTIC(push)
            ZEV_GCC_DIAGNOSTIC(ignored "-Wrestrict")
            ZEV_GCC_DIAGNOSTIC(ignored "-Wstringop-overflow")
            for (int i = 0; i < photos; ++i)
                s.photos.push_back(zev::provider::testing::FakePhoto{photo_text(i + 1), 100 + i % 10,
                                                                     "p" + std::to_string(i) + ".jpg", 10, 1});
            ZEV_GCC_DIAGNOSTIC(pop)
        });
    }
    // Both benchmarks declare `scans` after their `Day`, so it is destroyed before this removes
    // the folder its data sits under.
    ~Day() { std::filesystem::remove_all(root); }
};

// One survey's reading after the plan, with the slot of remembered states.
std::atomic<std::uint64_t> photos_read{0};

// Builds a fresh run, platform client and survey on each call, so that only `day`, `scans` and
// `slot` carry anything over from one call to the next. The setup is inside the measured time when
// called from a benchmark loop.
void survey_once(Day& day, scan::Scans& scans, confirm::RememberedFiles& slot) {
    engine::Prepared plan = engine::Prepared::nothing(JobId{7});
    plan.folder = day.folder;
    plan.one_album = "Class 0";
    for (const auto& name : day.frames) {
        provider::UploadFrame frame;
        frame.photo = name;
        plan.frames.push_back(frame);
    }
    // Declared before the run, which is given its address, so the clock outlives the run.
    net::SystemClock clock;
    Job job;
    job.id = JobId{7};
    engine::JobRun::Setup setup;
    setup.clock = &clock;
    // Hands the file back unchanged and counts the call, which makes `photos_read` the number of
    // files that went through the cut. The counter is atomic because the run is allowed several
    // reads at once.
    setup.cut = [](std::span<const std::uint8_t> file, std::string_view) {
        ++photos_read;
        return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(file.begin(), file.end()));
    };
    auto run = engine::JobRun::make(job, std::nullopt, std::move(plan), day.ledger, engine::tuning, std::move(setup));
    run->reads_at_once = 3;
    run->reads = std::make_shared<engine::Permits>(3);

    // The token spender, transport, client and permits are locals declared before `survey`, so
    // they are destroyed after it.
    zev::net::testing::FakeSpending spending{net::LoginToken{"ann", "tok"}};
    net::Transport transport = *net::Transport::make(::zev::provider::testing::test_user_agent());
    net::Requests requests{transport, clock, [] {}, {}, [](net::Clock::Instant) {}};
    provider::GotPhoto platform = provider::GotPhoto::at(day.fake.base());
    roster::Upload rules;
    rules.name_limit = 120;
    auto tokens = net::Tokens::of(spending, "ann");
    net::RequestPermits permits{10};
    // Shared by the survey and its needs, and not set in this function, so the reading is not
    // stopped from here.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    SurveyRunOf survey(*run, {platform, requests, *tokens, spending, clock, rules, &permits}, stop, StudioId{5});
    Unremembered unremembered;
    const scan_dir::ScanDir dir = scan_dir::ScanDir::at(day.ledger->folder());
    SurveyPlatform side{JobId{7},     dir, SurveyNeeds{stop, [](SurveyBar) {}, hold_over(scans, JobId{7})},
                        unremembered, {},  0};
    Before before;
    before.fresh = FreshAlbums{};
    // The keys are in lower case, "class 0" to "class 9", while the platform's albums are named
    // "Class 0" to "Class 9"; the ids 100 to 109 are the same on both sides.
    for (int a = 0; a < 10; ++a) before.fresh->albums.emplace("class " + std::to_string(a), AlbumId{100 + a});
    before.fresh_status = JobStatus::planning;
    auto read = read_after_plan(side, survey, before, day.frames, {"class 0"}, slot);
    // Marks the result as used, so the optimizer cannot discard it.
    benchmark::DoNotOptimize(read);
}

// Each pass starts with nothing remembered: the digests file is removed and the slot is new, so no
// pass gains from the one before.
void BM_SurveyFirst(benchmark::State& state) {
    Day day;
    auto scans = scan::Scans::make(scan::Where::under(day.root / "data"));
    for (auto _ : state) {
        // On the first pass there may be no such file; `remove` then returns false and does not
        // throw.
        std::filesystem::remove(day.ledger->folder() / std::string(confirm::digests_file));
        confirm::RememberedFiles slot;
        // Reset in each pass, so the counter reported is that of the last pass and not a sum over
        // passes.
        photos_read = 0;
        survey_once(day, *scans, slot);
        state.counters["photos_read"] = static_cast<double>(photos_read.load());
    }
}
// Timed by the wall clock, since CPU time of the benchmark's own thread would leave out waiting
// and work done on other threads.
BENCHMARK(BM_SurveyFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SurveyRefreshed(benchmark::State& state) {
    Day day;
    auto scans = scan::Scans::make(scan::Where::under(day.root / "data"));
    confirm::RememberedFiles first;
    // Run once outside the loop so that the digests file exists before timing starts; its time is
    // not measured.
    survey_once(day, *scans, first);
    for (auto _ : state) {
        confirm::RememberedFiles slot;  // a refresh drops the engine's states and keeps the file
        photos_read = 0;
        // The slot is empty, so what spares the work here can come only from the files under the
        // day's folder and from `scans`.
        survey_once(day, *scans, slot);
        state.counters["photos_read"] = static_cast<double>(photos_read.load());
    }
}
// Same unit and clock as the first survey, so the two results can be compared directly.
BENCHMARK(BM_SurveyRefreshed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zev::upload::survey
