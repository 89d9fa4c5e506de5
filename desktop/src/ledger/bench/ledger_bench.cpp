// The photo write ledger at work: photos committed and put back per second on
// 1 and 6 workers sharing one ledger and one snapshot, with every sync the
// ledger makes (header backup and its directories, staged file, row, photo
// directory), with the application's code writer, on generated 24-megapixel
// JPEGs; and the cost of one append to
// a "commit.jsonl" of 100 and of 100,000 rows, which must not grow with it.
//
// The photos are one encoded 24-megapixel picture (6000 x 4000) copied with a
// distinct mark in its image data, written to a temporary folder and removed
// at exit. ZEV_LEDGER_BENCH_PHOTOS sets how many (default 1000; lower it where
// disk is short: each is about the encoded picture's size).

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop/src/ledger/ledger.hpp"

namespace {

namespace fsys = std::filesystem;
using zev::ledger::Ledger;

std::vector<std::uint8_t> encode_24mp() {
    constexpr int width = 6000, height = 4000;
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

void write_file(const fsys::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Day {
    fsys::path root;
    std::vector<fsys::path> photos;
    std::uint64_t photo_bytes = 0;

    Day() {
        std::size_t count = 1000;
        if (const char* n = std::getenv("ZEV_LEDGER_BENCH_PHOTOS")) count = std::strtoul(n, nullptr, 10);
        std::string pattern = (fsys::temp_directory_path() / "zev-ledger-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        fsys::create_directories(root / "photos");
        std::vector<std::uint8_t> jpeg = encode_24mp();
        photo_bytes = jpeg.size();
        const std::size_t mark = jpeg.size() / 2;  // inside the image data, far from its end
        for (std::size_t i = 0; i < count; ++i) {
            const std::string digits = fmt::format("{:08}", i);
            std::copy(digits.begin(), digits.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(mark));
            photos.push_back(root / "photos" / fmt::format("IMG_{:04}.JPG", i));
            write_file(photos.back(), jpeg);
        }
    }
    ~Day() {
        std::error_code ignored;
        fsys::remove_all(root, ignored);
    }
};

Day& day() {
    static Day d;
    return d;
}

template <class Work>
double run_on(unsigned workers, std::size_t count, Work&& work) {
    std::atomic<std::size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
        });
    for (auto& t : pool) t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CommitAndRestore(benchmark::State& state) {
    Day& d = day();
    const auto workers = static_cast<unsigned>(state.range(0));
    const zev::ledger::EmbedWriter writer;
    double commit_s = 0, restore_s = 0;
    std::atomic<int> failures{0};
    for (auto _ : state) {
        const fsys::path scan = d.root / fmt::format("scan-{}", workers);
        fsys::remove_all(scan);
        fsys::create_directories(scan);
        const Ledger ledger = Ledger::of(zev::scan_dir::ScanDir::at(scan));
        auto snap = ledger.snapshot();
        commit_s = run_on(workers, d.photos.size(), [&](std::size_t i) {
            if (!ledger.commit_frame_for_in(*snap, writer, d.photos[i], "CODE=", fmt::format("CODE=a{},b{}", i, i),
                                            {static_cast<std::int64_t>(i)}, 1))
                ++failures;
        });
        snap = ledger.snapshot();  // one snapshot for the whole put-back
        restore_s = run_on(workers, d.photos.size(), [&](std::size_t i) {
            if (!ledger.restore_frame_in(*snap, d.photos[i], 2)) ++failures;
        });
        state.SetIterationTime(commit_s + restore_s);
    }
    if (failures) state.SkipWithError("a photo was refused");
    state.counters["photos"] = static_cast<double>(d.photos.size());
    state.counters["photo_MB"] = static_cast<double>(d.photo_bytes) / 1e6;
    state.counters["commits_per_s"] = static_cast<double>(d.photos.size()) / commit_s;
    state.counters["restores_per_s"] = static_cast<double>(d.photos.size()) / restore_s;
}
BENCHMARK(BM_CommitAndRestore)->Arg(1)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// One append (mend check of the tail, one write, one full sync) to a ledger
// of N rows.
void BM_Append(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    std::string pattern = (fsys::temp_directory_path() / "zev-ledger-append-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    const fsys::path dir = pattern;
    zev::ledger::LedgerRow row;
    row.photo = "/Volumes/Card/DCIM/100CANON/IMG_0001.JPG";
    row.before = {std::string(64, 'a'), 24'000'000, 1'700'000'000'000};
    row.after = {std::string(64, 'b'), 24'000'100, 1'700'000'000'500};
    row.scan_sha256 = std::string(64, 'c');
    row.written_codes_sha256 = std::string(64, 'd');
    row.subjects = std::vector<std::int64_t>{1234567};
    row.header_sha256 = std::string(64, 'e');
    row.scan_sample_sha256 = std::string(64, 'f');
    {
        std::string line = zev::ledger::rows::line_of(row) + "\n";
        std::string text;
        text.reserve(line.size() * rows);
        for (std::size_t i = 0; i < rows; ++i) text += line;
        std::ofstream(dir / "commit.jsonl", std::ios::binary) << text;
    }
    const Ledger ledger = Ledger::of(zev::scan_dir::ScanDir::at(dir));
    for (auto _ : state)
        if (!ledger.append(row)) state.SkipWithError("append failed");
    state.counters["rows"] = static_cast<double>(rows);
    fsys::remove_all(dir);
}
BENCHMARK(BM_Append)->Arg(100)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
