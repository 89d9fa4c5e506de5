// Writing a code value into generated 24-megapixel JPEGs (6000 x 4000, each
// with its own EXIF and an embedded thumbnail): each file is read whole, the
// JPEG writer makes the new bytes, and they replace the file through a
// temporary beside it and a rename, without syncs. Reported as files per
// second.
//
// The count is ZEV_BENCH_WRITE_COUNT (default 1,000; scale it down where disk
// is short: each file is a few megabytes). The files are written into a fresh
// temporary directory removed at exit; with ZEV_BENCH_WRITE_DIR set they are
// written there and kept, so scripts/bench-compare can have exiftool write the
// same field into the same files.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/support/gcc_diagnostic.hpp"
#include "desktop/src/embed/writer.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"  // compiled in by fixtures_for_bench.cpp

namespace {

using namespace zev;
using namespace zev::testing;

int write_count() {
    const char* text = std::getenv("ZEV_BENCH_WRITE_COUNT");
    const int count = text && *text ? std::atoi(text) : 1000;
    return count > 0 ? count : 1000;
}

struct Corpus {
    std::unique_ptr<FixtureDir> temporary;
    std::filesystem::path dir;
    std::vector<std::filesystem::path> paths;
};

const Corpus& corpus() {
    static const Corpus made = [] {
        Corpus c;
        if (const char* keep = std::getenv("ZEV_BENCH_WRITE_DIR"); keep && *keep) {
            c.dir = keep;
            std::filesystem::create_directories(c.dir);
        } else {
            c.temporary = std::make_unique<FixtureDir>();
            c.dir = c.temporary->path();
        }
        c.paths = write_camera_day(c.dir, write_count());
        return c;
    }();
    return made;
}

bool read_whole(const std::filesystem::path& path, std::vector<std::uint8_t>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.resize(std::filesystem::file_size(path));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return done == out.size();
}

bool replace(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // gcc 12 takes the dot put before the name for a copy of more than 2^63 bytes (its bug 105651).
    ZEV_GCC_DIAGNOSTIC(push)
    ZEV_GCC_DIAGNOSTIC(ignored "-Wrestrict")
    ZEV_GCC_DIAGNOSTIC(ignored "-Wstringop-overflow")
    const auto staged = path.parent_path() / ("." + path.filename().string() + ".bench.zev-writing");
    ZEV_GCC_DIAGNOSTIC(pop)
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    ::close(fd);
    return done == bytes.size() && ::rename(staged.c_str(), path.c_str()) == 0;
}

void EmbedWriteCodes24MpJpegs(benchmark::State& state) {
    const auto& files = corpus();
    std::vector<std::uint8_t> bytes;
    for (auto _ : state) {
        for (const auto& path : files.paths) {
            if (!read_whole(path, bytes)) state.SkipWithError("a generated file would not read");
            auto written = embed::cut::write_codes(bytes, "CODE=", "CODE=ab12,cd34");
            if (!written) state.SkipWithError("a generated file was refused");
            if (!replace(path, *written)) state.SkipWithError("a written file would not replace its original");
        }
    }
    state.counters["files_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(files.paths.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(EmbedWriteCodes24MpJpegs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
