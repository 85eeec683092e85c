// The cost of the device link itself, against a simulator that answers at once.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "device/device_link.h"
#include "sim/sim_hid_backend.h"

namespace {

// One locked exchange: ReadMemory of 64 bytes (lock, request, answer, copy).
void exchange_ns(benchmark::State& state) {
    SimHidBackend backend;
    SimDeviceConfig config;
    config.path = L"bench";
    backend.AddDevice(config)->SetRecordTranscript(false);
    DeviceLink link(backend);
    link.OpenDevice(link.EnumerateDevices());
    const DeviceTarget target = link.Selected();
    std::uint8_t bytes[64];
    for (auto _ : state) {
        if (!target.ReadMemory(0x0100, 64, bytes)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(exchange_ns);

}  // namespace
