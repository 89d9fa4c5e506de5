/*
 * Times two ways of reading the same JSON lines: nlohmann's plain parse into a tree, and the
 * strict reader, which also turns each line into a typed row. Both walk one shared text and report
 * bytes per second, so their figures can be set side by side. The strict pass aborts on a line it
 * cannot read, so a failure never counts as a fast run.
 */
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/json/strict.hpp"
#include "core/support/try.hpp"

namespace {

// About 10 MB of JSON lines shaped like the photo rows later stages read.
const std::string& jsonl() {
    // Built once, on the first call, which both benchmarks make before their timed loop.
    static const std::string text = [] {
        std::string out;
        for (int i = 0; out.size() < 10'000'000; ++i)
            out += fmt::format(
                R"({{"id":{},"path":"Session/IMG_{:05}.JPG","size":{},"mtime_ms":{},"body":"camera-{}","shot_at_ms":{},"flags":[1,2,3],"extra":{{"a":null,"b":true}}}})"
                "\n",
                i, i, 7'000'000 + i, 1'700'000'000'000LL + i, i % 7, 1'700'000'000'000LL + i * 500);
        return out;
    }();
    return text;
}

struct Row {
    std::int64_t id;
    std::string path;
    std::uint64_t size;
    std::int64_t mtime_ms;
    std::string body;
    std::int64_t shot_at_ms;
};

zev::json::Result<Row> read_row(const zev::json::Value& v) {
    using namespace zev::json;
    // The record holds pointers into v, so v must outlive it; the row owns its strings.
    auto r = ZEV_TRY(Record::open(v, "Row", {"id", "path", "size", "mtime_ms", "body", "shot_at_ms"}));
    return Row{ZEV_TRY(r.required("id", read_i64)),      ZEV_TRY(r.required("path", read_string)),
               ZEV_TRY(r.required("size", read_u64)),    ZEV_TRY(r.required("mtime_ms", read_i64)),
               ZEV_TRY(r.required("body", read_string)), ZEV_TRY(r.required("shot_at_ms", read_i64))};
}

template <class F>
void each_line(const std::string& text, F&& f) {
    std::size_t start = 0;
    while (start < text.size()) {
        // The text must end in a newline, as jsonl's does: otherwise find gives npos and end + 1
        // wraps to 0, restarting the walk.
        std::size_t end = text.find('\n', start);
        f(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
}

void PlainNlohmann(benchmark::State& state) {
    const auto& text = jsonl();
    for (auto _ : state) {
        each_line(text, [](std::string_view line) { benchmark::DoNotOptimize(nlohmann::json::parse(line)); });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(PlainNlohmann)->Unit(benchmark::kMillisecond);

void StrictReader(benchmark::State& state) {
    const auto& text = jsonl();
    for (auto _ : state) {
        each_line(text, [](std::string_view line) {
            auto row = zev::json::read_document(line, read_row);
            if (!row) std::abort();
            benchmark::DoNotOptimize(row);
        });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(StrictReader)->Unit(benchmark::kMillisecond);

}  // namespace
