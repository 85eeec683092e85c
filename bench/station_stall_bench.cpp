// How much devices that never answer hold up another one: under the device host, four devices
// that do not respond (each control transfer fails after the kernel's 5 s time-out) are
// plugged in, and a good one 0.5 s later; the figure is how much later, in ms, the station
// sends the good device its first report than when it is plugged in alone; the best of three
// rounds each. scripts/bench runs this under tarvo-devicehost and names the host's folder in
// TARVO_BENCH_DEVICES.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_cli.h"
#include "bench_files.h"
#include "bench_image.h"
#include "text/utf8.h"
#include "timed_backend.h"

namespace {

namespace fs = std::filesystem;

// A device folder staged beside the host's folder, so that plugging it in is one rename.
fs::path Stage(const fs::path& hostFolder, const std::string& name, const std::string& config) {
    const fs::path staged = hostFolder.parent_path() / ("staged-" + name);
    fs::create_directories(staged);
    std::ofstream(staged / "device.cfg") << config;
    return staged;
}

// The hidraw node the host serves the device folder as.
std::wstring NodeOf(const fs::path& folder) {
    std::ifstream in(folder / "node");
    std::string node;
    std::getline(in, node);
    std::wstring path;
    return DecodeUtf8(node, &path) ? path : std::wstring();
}

constexpr int kSilentDevices = 4;

// One round: with `silent`, kSilentDevices devices that never answer are plugged in 0.5 s
// before the good one. Returns the ms from the good device's plug-in to the first report it gets;
// negative with *why set on failure.
double FirstRequestMs(const fs::path& hostFolder, const std::string& image, int round, bool silent,
                      std::string* why) {
    const std::string tag = std::to_string(round) + (silent ? "s" : "a");
    const std::string good = "good" + tag;
    const fs::path stagedGood = Stage(hostFolder, good, "pid=00a8\nserial=G" + tag + "\n");
    std::vector<std::string> mutes;
    std::vector<fs::path> stagedMutes;
    for (int i = 0; silent && i < kSilentDevices; ++i) {
        mutes.push_back("mute" + tag + std::to_string(i));
        stagedMutes.push_back(Stage(hostFolder, mutes.back(),
                                    "pid=00a8\nanswer=never\nserial=M" + mutes.back() + "\n"));
    }
    const std::size_t nodesBefore = NodeCount();
    TimedBackend backend;
    BenchCli cli([&] {
        return std::unique_ptr<DeviceSource>(std::make_unique<TimedSystemDevices>(backend));
    });
    const std::string log = (hostFolder.parent_path() / (good + ".jsonl")).string();
    std::atomic<int> exitCode{-1};
    std::thread station([&] {
        exitCode = cli.Run({"station", image, "--device", "0a12:00a8", "--count",
                            std::to_string(1 + mutes.size()), "--log", log});
    });
    const bool watching = WaitUntil([&] { return backend.listings > 0 || exitCode >= 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    backend.Arm();
    std::error_code moveError;
    for (std::size_t i = 0; i < mutes.size() && !moveError; ++i)
        fs::rename(stagedMutes[i], hostFolder / mutes[i], moveError);
    if (silent)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto moved = Clock::now();
    if (!moveError)
        fs::rename(stagedGood, hostFolder / good, moveError);
    std::wstring node;
    const bool sent =
        !moveError && WaitUntil(
                          [&] {
                              if (node.empty())
                                  node = NodeOf(hostFolder / good);
                              return (!node.empty() && backend.FirstSendTo(node)) || exitCode >= 0;
                          },
                          std::chrono::seconds(30));
    if (!sent)
        cli.interrupt = true;
    station.join();
    const Clock::rep first = node.empty() ? 0 : backend.FirstSendTo(node);
    std::error_code ignored;
    fs::remove_all(hostFolder / good, ignored);
    fs::remove_all(stagedGood, ignored);
    for (std::size_t i = 0; i < mutes.size(); ++i) {
        fs::remove_all(hostFolder / mutes[i], ignored);
        fs::remove_all(stagedMutes[i], ignored);
    }
    WaitUntil([&] { return NodeCount() == nodesBefore; });
    if (!watching || !sent || first == 0) {
        *why = !watching   ? "the station did not start"
               : moveError ? "cannot move a device folder: " + moveError.message()
                           : "the station sent the good device nothing in 30 s: " + cli.Errors();
        return -1;
    }
    return std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(first)) -
                                                     moved)
        .count();
}

void station_stall_ms(benchmark::State& state) {
    const char* hostFolder = std::getenv("TARVO_BENCH_DEVICES");
    if (hostFolder == nullptr || *hostFolder == '\0') {
        state.SkipWithError("no device host folder: run through scripts/bench");
        return;
    }
    const BenchFolder folder;
    const std::string image = folder.Write("fw.rom", *BenchImage());
    for (auto _ : state) {
        double alone = 0;
        double beside = 0;
        for (int round = 0; round < 3; ++round) {
            std::string why;
            const double aloneNow = FirstRequestMs(hostFolder, image, round, false, &why);
            const double besideNow =
                aloneNow < 0 ? -1 : FirstRequestMs(hostFolder, image, round, true, &why);
            if (aloneNow < 0 || besideNow < 0) {
                state.SkipWithError(("round " + std::to_string(round + 1) + ": " + why).c_str());
                return;
            }
            alone = round == 0 ? aloneNow : std::min(alone, aloneNow);
            beside = round == 0 ? besideNow : std::min(beside, besideNow);
        }
        state.counters["value"] = beside - alone;
    }
}
BENCHMARK(station_stall_ms)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
