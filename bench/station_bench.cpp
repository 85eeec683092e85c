// How well tarvo-cli station runs devices that are plugged in together: the wall time from
// eight (and 24) devices plugged at once to their records written, over the same for one
// device, at 1 ms per HID transfer. 1.0 means eight devices take no longer than one.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "bench_files.h"
#include "bench_image.h"
#include "bench_station.h"

namespace {

// The best of three rounds for each, so that a moment when the machine is busy elsewhere
// does not make the figure.
void StationRatio(benchmark::State& state, int count) {
    const BenchFolder folder;
    const std::string image = folder.Write("fw.rom", *BenchImage());
    for (auto _ : state) {
        double one = 0;
        double many = 0;
        for (int round = 0; round < 3; ++round) {
            const double oneNow = StationMs(1, image, folder);
            const double manyNow = StationMs(count, image, folder);
            if (oneNow <= 0 || manyNow <= 0) {
                state.SkipWithError("a station run failed");
                return;
            }
            one = round == 0 ? oneNow : std::min(one, oneNow);
            many = round == 0 ? manyNow : std::min(many, manyNow);
        }
        state.counters["value"] = many / one;
    }
}

void station8_ratio(benchmark::State& state) {
    StationRatio(state, 8);
}
BENCHMARK(station8_ratio)->Iterations(1)->Unit(benchmark::kMillisecond);

void station24_ratio(benchmark::State& state) {
    StationRatio(state, 24);
}
BENCHMARK(station24_ratio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
