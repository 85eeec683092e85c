// How soon tarvo-cli station talks to a device that has just been plugged in: from the
// device's folder appearing in the device host's folder (the host then creates its hidraw
// node and udev announces it) to the first report the station sends it, in ms; the worst
// of five plug-ins. scripts/bench runs this under tarvo-devicehost and names the host's
// folder in TARVO_BENCH_DEVICES.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "bench_cli.h"
#include "bench_files.h"
#include "bench_image.h"
#include "timed_backend.h"

namespace {

// One plug-in: the station waits for a device 0a12:00a7, the device's folder is moved into
// the host's folder, the station burns it once. Returns the ms from the move to the first
// report; negative with *why set on failure.
double AttachMs(const std::filesystem::path& hostFolder, const std::string& image, int round,
                std::string* why) {
    const std::string name = "attach" + std::to_string(round);
    // Staged beside the host's folder, so that the move is one rename on one file system.
    const std::filesystem::path staged = hostFolder.parent_path() / ("staged-" + name);
    std::filesystem::create_directories(staged);
    std::ofstream(staged / "device.cfg") << "pid=00a7\nserial=A" << round << "\n";
    const std::size_t nodesBefore = NodeCount();

    TimedBackend backend;
    BenchCli cli([&] {
        return std::unique_ptr<DeviceSource>(std::make_unique<TimedSystemDevices>(backend));
    });
    const std::string log = (hostFolder.parent_path() / (name + ".jsonl")).string();
    std::atomic<int> exitCode{-1};
    std::thread station([&] {
        exitCode =
            cli.Run({"station", image, "--device", "0a12:00a7", "--count", "1", "--log", log});
    });
    // The watch is set up before the first listing; past it, the station waits on udev.
    const bool watching = WaitUntil([&] { return backend.listings > 0 || exitCode >= 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    backend.Arm();
    const auto moved = Clock::now();
    std::error_code moveError;
    std::filesystem::rename(staged, hostFolder / name, moveError);
    const bool sent =
        !moveError && WaitUntil([&] { return backend.FirstSend() != 0 || exitCode >= 0; });
    if (!sent)
        cli.interrupt = true;
    station.join();
    std::error_code ignored;
    std::filesystem::remove_all(hostFolder / name, ignored);
    std::filesystem::remove_all(staged, ignored);
    WaitUntil([&] { return NodeCount() == nodesBefore; });
    if (!watching || !sent || exitCode != 0 || backend.FirstSend() == 0) {
        *why = !watching       ? "the station did not start"
               : moveError     ? "cannot move a device folder: " + moveError.message()
               : !sent         ? "the station sent the plugged-in device nothing in 10 s"
               : exitCode != 0 ? "the station ended with exit code " +
                                     std::to_string(exitCode.load()) + ": " + cli.Errors()
                               : "the station burned a device without sending it a report";
        return -1;
    }
    const Clock::time_point first{Clock::duration(backend.FirstSend())};
    return std::chrono::duration<double, std::milli>(first - moved).count();
}

void station_attach_ms(benchmark::State& state) {
    const char* hostFolder = std::getenv("TARVO_BENCH_DEVICES");
    if (hostFolder == nullptr || *hostFolder == '\0') {
        state.SkipWithError("no device host folder: run through scripts/bench");
        return;
    }
    const BenchFolder folder;
    const std::string image = folder.Write("fw.rom", *BenchImage());
    for (auto _ : state) {
        double worst = 0;
        for (int round = 0; round < 5; ++round) {
            std::string why;
            const double ms = AttachMs(hostFolder, image, round, &why);
            if (ms < 0) {
                state.SkipWithError(("plug-in " + std::to_string(round + 1) + ": " + why).c_str());
                return;
            }
            worst = std::max(worst, ms);
        }
        state.counters["value"] = worst;
    }
}
BENCHMARK(station_attach_ms)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
