// How well tarvo-cli's runs on several devices overlap: a 32 KiB burn and verify on eight
// devices at once against the same on one device, at 1 ms per HID transfer. 1.0 means
// eight devices take no longer than one.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "bench_devices.h"
#include "bench_image.h"
#include "cli/progress_display.h"
#include "station/device_inventory.h"
#include "station/parallel_runs.h"
#include "sim/sim_hid_backend.h"

namespace {

// Wall time of one burn and verify on `count` devices at once, in ms; negative when a run
// failed. Each transfer sleeps 1 ms, as a thread waiting for real hardware does.
double BurnAndVerifyMs(int count, const SharedImage& image) {
    SimHidBackend backend;
    for (int i = 0; i < count; ++i)
        AddPacedDevice(backend, L"bench" + std::to_wstring(i));
    DeviceInventory inventory(backend);
    inventory.Refresh();
    std::vector<DeviceTarget> targets;
    for (const ListedDevice& device : inventory.Devices()) {
        DeviceTarget target;
        HidOpenError why;
        if (!inventory.Open(device, &target, &why))
            return -1;
        targets.push_back(target);
    }
    JobSpec jobSpec;
    jobSpec.kind = JobKind::kBurn;
    jobSpec.image = image;
    auto display = CreateProgressDisplay(ProgressStyle::kNone, std::cerr, {});
    std::atomic<bool> interrupt{false};

    const auto start = std::chrono::steady_clock::now();
    const auto results = RunOnDevices(
        targets, jobSpec, *display, interrupt, [](std::size_t, const JobResult&) {}, [] {});
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (const JobResult& result : results) {
        if (!result.ok)
            return -1;
    }
    return static_cast<int>(results.size()) == count ? ms : -1;
}

void parallel8_ratio(benchmark::State& state) {
    const SharedImage image = BenchImage();
    for (auto _ : state) {
        const double one = BurnAndVerifyMs(1, image);
        const double eight = BurnAndVerifyMs(8, image);
        if (one <= 0 || eight <= 0) {
            state.SkipWithError("a burn or verify failed");
            break;
        }
        state.counters["value"] = eight / one;
    }
}
BENCHMARK(parallel8_ratio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
