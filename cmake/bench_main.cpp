// The benchmark programs' entry point: Google Benchmark's own, reporting as
// its flags ask, except that a benchmark that stopped with an error ends the
// program with status 1, each one named on stderr with why it stopped. So a
// script timing a benchmark stops there instead of reading figures of a run
// that did not happen.

#include <benchmark/benchmark.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

// Hands every report on to the reporter the flags chose, noting the runs
// that stopped with an error.
class FailuresNoted : public benchmark::BenchmarkReporter {
public:
    explicit FailuresNoted(benchmark::BenchmarkReporter* shown) : shown_(shown) {}

    bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.error_occurred) failed_.push_back(run.benchmark_name() + ": " + run.error_message);
        shown_->ReportRuns(runs);
    }
    void Finalize() override { shown_->Finalize(); }

    const std::vector<std::string>& failed() const { return failed_; }

private:
    benchmark::BenchmarkReporter* shown_;
    std::vector<std::string> failed_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The library keeps the reporter it makes for the flags.
    FailuresNoted reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::string& failure : reporter.failed()) std::cerr << "benchmark failed: " << failure << "\n";
    return reporter.failed().empty() ? 0 : 1;
}
