// What a station keeps per device it has run, for a station that runs for weeks: resident
// memory after 10,000 simulated plug/burn/unplug cycles minus after 100, in KiB (zero-latency
// devices, 20 at a time, a short image). The handles still open, the simulator's and the
// process's file descriptors, must be as many after 10,000 as after 100, or the figure is an
// error naming them.

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_files.h"
#include "bench_image.h"
#include "bench_station.h"

namespace {

constexpr int kBatch = 20;

long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder) != nullptr)
            ++count;
        closedir(folder);
    }
    return count;
}

// The lines a growing file has gained since the last call.
class LineCounter {
  public:
    explicit LineCounter(std::string path) : path_(std::move(path)) {}
    long Count() {
        std::ifstream in(path_, std::ios::binary);
        in.seekg(offset_);
        char buffer[65536];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            for (std::streamsize i = 0; i < in.gcount(); ++i)
                lines_ += buffer[i] == '\n';
            offset_ += in.gcount();
        }
        return lines_;
    }

  private:
    std::string path_;
    std::streamoff offset_ = 0;
    long lines_ = 0;
};

void station_growth_kb(benchmark::State& state) {
    const BenchFolder folder;
    const auto wholeImage = BenchImage();
    const std::vector<std::uint8_t> shortImage(wholeImage->begin(), wholeImage->begin() + 256);
    const std::string image = folder.Write("fw.rom", shortImage);
    const std::string log = folder.File("growth.jsonl");
    for (auto _ : state) {
        std::atomic<PluggedDevices*> devices{nullptr};
        BenchCli cli([&] {
            auto owned = std::make_unique<PluggedDevices>();
            devices = owned.get();
            return std::unique_ptr<DeviceSource>(std::move(owned));
        });
        cli.DiscardOutput();
        std::atomic<int> exitCode{-1};
        std::thread station([&] {
            exitCode = cli.Run({"station", image, "--device", "0a12:0001", "--log", log});
        });
        while (exitCode < 0 && (devices.load() == nullptr || !devices.load()->Watching()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        LineCounter records(log);
        long resident100 = 0;
        int handles100 = 0;
        int descriptors100 = 0;
        bool stalled = false;
        for (int cycle = 0; cycle < 10000 && !stalled; cycle += kBatch) {
            std::vector<std::wstring> paths;
            for (int i = 0; i < kBatch; ++i)
                paths.push_back(L"growth" + std::to_wstring(cycle + i));
            devices.load()->PlugQuick(paths);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The station's start record comes before the runs' records.
            while (records.Count() < 1 + cycle + kBatch && exitCode < 0 &&
                   !(stalled = std::chrono::steady_clock::now() > end))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            devices.load()->Unplug(paths);
            if (cycle + kBatch == 100) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));  // removals seen
                resident100 = ResidentKb();
                handles100 = devices.load()->OpenHandles();
                descriptors100 = OpenDescriptors();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long resident = ResidentKb();
        const int handles = devices.load()->OpenHandles();
        const int descriptors = OpenDescriptors();
        cli.interrupt = true;
        station.join();
        // 10000 runs between the station's start and stop records.
        if (stalled || records.Count() != 10000 + 2) {
            state.SkipWithError(("the station recorded " + std::to_string(records.Count() - 2) +
                                 " of 10000 runs: " + cli.Errors())
                                    .c_str());
            return;
        }
        if (handles != handles100 || descriptors != descriptors100) {
            state.SkipWithError(("handles after 100 runs " + std::to_string(handles100) +
                                 ", after 10000 " + std::to_string(handles) +
                                 "; file descriptors " + std::to_string(descriptors100) + ", " +
                                 std::to_string(descriptors))
                                    .c_str());
            return;
        }
        state.counters["value"] = static_cast<double>(resident - resident100);
    }
}
BENCHMARK(station_growth_kb)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
