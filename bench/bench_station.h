#pragma once
// tarvo-cli station run in-process over simulated devices that the benchmark plugs in and
// out, with a watch it signals at each plug, so that discovery costs no periodic rescan.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_cli.h"
#include "bench_devices.h"
#include "bench_files.h"
#include "station/device_source.h"
#include "sim/sim_hid_backend.h"

// A watch the benchmark signals as it plugs devices, so that discovery costs the same
// for one device as for eight (no periodic rescan in the figure).
class PlugSignal : public DeviceWatch {
  public:
    void Signal() {
        std::lock_guard<std::mutex> lock(mutex_);
        changed_ = true;
        wake_.notify_all();
    }
    bool WaitForChange(std::chrono::milliseconds timeout) override {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool changed = wake_.wait_for(lock, timeout, [this] { return changed_; });
        changed_ = false;
        return changed;
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool changed_ = false;
};

// Simulated devices plugged in by the benchmark while the station runs.
class PluggedDevices : public DeviceSource {
  public:
    HidBackend& Backend() override { return backend_; }
    std::string Description() const override { return "the benchmark's devices"; }
    std::string PermissionFix() const override { return "none"; }
    std::unique_ptr<DeviceWatch> WatchChanges() override {
        auto watch = std::make_unique<PlugSignal>();
        watch_ = watch.get();
        watching_ = true;
        return watch;
    }

    bool Watching() const { return watching_; }

    void Plug(int count) {
        for (int i = 0; i < count; ++i)
            AddPacedDevice(backend_, L"station" + std::to_wstring(i), L"S" + std::to_wstring(i));
        watch_->Signal();
    }

    // Devices without latency, which the benchmark unplugs again with Unplug.
    void PlugQuick(const std::vector<std::wstring>& paths) {
        for (const std::wstring& path : paths) {
            SimDeviceConfig config;
            config.path = path;
            backend_.AddDevice(config)->SetRecordTranscript(false);
        }
        watch_->Signal();
    }
    void Unplug(const std::vector<std::wstring>& paths) {
        for (const std::wstring& path : paths)
            backend_.RemoveDevice(path);
        watch_->Signal();
    }
    int OpenHandles() const { return backend_.OpenHandleCount(); }

    // A good device and one that never answers (each receive costs `unanswered`).
    void PlugGoodAndSilent(std::chrono::milliseconds unanswered) {
        SimDeviceConfig good;
        good.path = L"good";
        backend_.AddDevice(good)->SetRecordTranscript(false);
        SimDeviceConfig silent;
        silent.path = kSilentPath;
        auto device = backend_.AddDevice(silent);
        device->SetNeverAnswer(true);
        device->SetUnansweredTime(unanswered);
        watch_->Signal();
    }
    void UnplugSilent() { backend_.RemoveDevice(kSilentPath); }

  private:
    static constexpr const wchar_t* kSilentPath = L"silent";
    SimHidBackend backend_;
    PlugSignal* watch_ = nullptr;
    std::atomic<bool> watching_{false};
};

// Wall time from `count` devices plugged at once to the station's end after their
// `count` records, in ms; negative when the station did not end with every device OK.
inline double StationMs(int count, const std::string& image, const BenchFolder& folder) {
    const std::string log = folder.File("station" + std::to_string(count) + ".jsonl");
    std::error_code ignored;
    std::filesystem::remove(log, ignored);  // the records of an earlier round
    std::atomic<PluggedDevices*> devices{nullptr};
    BenchCli cli([&] {
        auto owned = std::make_unique<PluggedDevices>();
        devices = owned.get();
        return std::unique_ptr<DeviceSource>(std::move(owned));
    });
    std::atomic<int> exitCode{-1};
    std::thread station([&] {
        exitCode = cli.Run({"station", image, "--device", "0a12:0001", "--log", log, "--count",
                            std::to_string(count)});
    });
    while (exitCode < 0 && (devices.load() == nullptr || !devices.load()->Watching()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Past its first (empty) scan, the station waits on the watch.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto plugged = std::chrono::steady_clock::now();
    if (exitCode < 0)
        devices.load()->Plug(count);
    station.join();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - plugged)
            .count();
    // The runs' records between the station's start and stop records.
    return exitCode == 0 && CountLines(log) == count + 2 ? ms : -1;
}
