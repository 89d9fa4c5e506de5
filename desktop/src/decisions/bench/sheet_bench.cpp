// The photo sheet of a matched job, read whole from its scan directory as the
// page asks for it: 5,000 and 20,000 photos from 4 bodies on 4 phones, four
// photos to a sitting, every body calibrated by its clock screen.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "desktop/src/decisions/sheet.hpp"
#include "desktop/src/decisions/tests/support/matched_sheet.hpp"
#include "desktop/tests/support/matched_job.hpp"

namespace {

using namespace zev;
using namespace zev::decisions;
using namespace zev::scan;

using scan_dir::ScanDir;

struct SheetOnDisk {
    std::filesystem::path root;
    ScanDir dir = ScanDir::at("/");
    zev::testing::MatchedJob job;

    explicit SheetOnDisk(int photos) : job(zev::testing::matched_job(4, photos / 16, 4)) {
        std::string pattern = (std::filesystem::temp_directory_path() / "zev-sheet-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        dir = ScanDir::at(root / "Scans" / "ann" / "7");
        (void)decisions::testing::write_scanned(dir, root / "photos", job);
    }
    ~SheetOnDisk() { std::filesystem::remove_all(root); }

    SheetInputs inputs() const { return decisions::testing::matched_inputs(job, dir, root / "Rosters"); }
};

void sheet_of_matched_job(benchmark::State& state) {
    const SheetOnDisk disk(static_cast<int>(state.range(0)));
    const SheetInputs in = disk.inputs();
    std::size_t assigned = 0;
    for (auto _ : state) {
        const SheetBody body = sheet_body(in);
        assigned = 0;
        for (const auto& photo : body.sheet.photos.photos) assigned += photo.matched.empty() ? 0 : 1;
        benchmark::DoNotOptimize(body);
    }
    if (assigned + 4 < disk.job.rows.size()) state.SkipWithError("the photos did not match");
    state.counters["photos"] = static_cast<double>(disk.job.rows.size());
    state.counters["assigned"] = static_cast<double>(assigned);
}
BENCHMARK(sheet_of_matched_job)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
