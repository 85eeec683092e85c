// Runs every registered benchmark and prints one "name: value" line per figure. The value
// is the benchmark's counter "value" when it sets one, else the real time per iteration in
// nanoseconds.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class FigureReporter : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) {
                continue;
            }
            // The figure's name is the benchmark function's, without "/iterations:1" etc.
            const std::string name = run.run_name.function_name;
            if (run.error_occurred) {
                std::printf("%s: error %s\n", name.c_str(), run.error_message.c_str());
                failed_ = true;
                continue;
            }
            auto counter = run.counters.find("value");
            if (counter != run.counters.end()) {
                std::printf("%s: %.6g\n", name.c_str(), counter->second.value);
            } else {
                std::printf("%s: %.0f\n", name.c_str(), NanosecondsPerIteration(run));
            }
        }
        std::fflush(stdout);
    }

    bool Failed() const { return failed_; }

  private:
    static double NanosecondsPerIteration(const Run& run) {
        const double seconds = run.iterations > 0
                                   ? run.real_accumulated_time / static_cast<double>(run.iterations)
                                   : 0.0;
        return seconds * 1e9;
    }

    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.Failed() ? 1 : 0;
}
