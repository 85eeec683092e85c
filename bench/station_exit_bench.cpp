// How long tarvo-cli station takes to end once its runs are done while the probe of a device
// that never answers still waits (a control transfer that fails only after the kernel's 5 s
// time-out): the ms from the stop asked for to the command's return; the worst of three
// rounds. The probe is left behind, never waited for.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_files.h"
#include "bench_image.h"
#include "bench_station.h"

namespace {

using Clock = std::chrono::steady_clock;

// One round: a good device is burned and recorded beside a silent one whose probe waits;
// then the stop. Negative when the round went otherwise.
double ExitMs(const std::string& image, const BenchFolder& folder, int round) {
    const std::string log = folder.File("exit" + std::to_string(round) + ".jsonl");
    std::atomic<PluggedDevices*> devices{nullptr};
    BenchCli cli([&] {
        auto owned = std::make_unique<PluggedDevices>();
        devices = owned.get();
        return std::unique_ptr<DeviceSource>(std::move(owned));
    });
    std::atomic<int> exitCode{-1};
    std::atomic<Clock::rep> ended{0};
    std::thread station([&] {
        exitCode = cli.Run({"station", image, "--device", "0a12:0001", "--log", log});
        ended = Clock::now().time_since_epoch().count();
    });
    while (exitCode < 0 && (devices.load() == nullptr || !devices.load()->Watching()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (exitCode < 0)
        devices.load()->PlugGoodAndSilent(std::chrono::seconds(5));
    // The start record and the good device's: its run is done, the silent one's probe waits.
    while (exitCode < 0 && CountLines(log) < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto asked = Clock::now();
    cli.interrupt = true;
    station.join();
    const double ms = std::chrono::duration<double, std::milli>(
                          Clock::time_point(Clock::duration(ended.load())) - asked)
                          .count();
    const bool probeLeft = !cli.kept.empty();
    if (devices.load() != nullptr)
        devices.load()->UnplugSilent();  // its waiting transfer fails at once
    cli.kept.clear();
    return probeLeft && CountLines(log) == 3 ? ms : -1;
}

void station_exit_ms(benchmark::State& state) {
    const BenchFolder folder;
    const std::string image = folder.Write("fw.rom", *BenchImage());
    for (auto _ : state) {
        double worst = 0;
        for (int round = 0; round < 3; ++round) {
            const double ms = ExitMs(image, folder, round);
            if (ms < 0) {
                state.SkipWithError("the station did not end as planned");
                return;
            }
            worst = std::max(worst, ms);
        }
        state.counters["value"] = worst;
    }
}
BENCHMARK(station_exit_ms)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
