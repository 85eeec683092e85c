// The cost of one exchange through the Linux backend and a hidraw node, against a device
// the device host serves (scripts/bench runs this benchmark under tarvo-devicehost).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "device/device_link.h"
#include "device/hid_backend_linux.h"

namespace {

// One locked exchange with the first listed device: ReadMemory of 64 bytes (lock, output
// report, input report, copy), in microseconds.
void hidraw_exchange_us(benchmark::State& state) {
    auto backend = CreateLinuxHidBackend();
    DeviceLink link(*backend);
    link.OpenDevice(link.EnumerateDevices());
    const DeviceTarget target = link.Selected();
    if (!target.IsValid()) {
        state.SkipWithError("no device: run under tarvo-devicehost with one device plugged in");
        return;
    }
    std::uint8_t bytes[64];
    double totalUs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!target.ReadMemory(0x0100, 64, bytes)) {
            state.SkipWithError("read failed");
            return;
        }
        totalUs +=
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["value"] = totalUs / static_cast<double>(state.iterations());
}
BENCHMARK(hidraw_exchange_us)->Unit(benchmark::kMicrosecond);

}  // namespace
