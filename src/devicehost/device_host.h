#pragma once
// Serves every sub-folder of a devices folder as a hidraw node of a umockdev testbed and
// follows the folder: a folder that appears is a device plugged in, one that goes away a
// device unplugged. Memory and transcript persist after every transfer, so they are on
// disk by the time the system call that caused them returns.

#include <umockdev.h>

#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devicehost/hidraw_node.h"
#include "devicehost/unplugged_handles.h"
#include "sim/sim_folder_devices.h"
#include "sim/sim_hid_backend.h"

class DeviceHost {
  public:
    // holdWrites: see HidrawNodeSetup.
    DeviceHost(std::filesystem::path devices, bool holdWrites);
    ~DeviceHost();
    DeviceHost(const DeviceHost&) = delete;
    DeviceHost& operator=(const DeviceHost&) = delete;

    // Creates the testbed (which sets UMOCKDEV_DIR in this process's environment) and
    // plugs in the devices present now, then follows the folder on a thread of its own.
    bool Start(std::string* error);
    // Stops following the folder and unplugs every device.
    void Stop();

  private:
    void Run();
    void Rescan();
    void Plug(const SimFolderDevices::FolderDevice& folderDevice);
    void Persist();

    std::filesystem::path devices_;
    bool holdWrites_;
    UMockdevTestbed* testbed_ = nullptr;
    SimHidBackend backend_;
    std::mutex foldersMutex_;  // SimFolderDevices is used from this and the testbed's thread
    SimFolderDevices folders_;
    std::set<std::wstring> refused_;  // paths of devices whose device.cfg has a problem
    // Used by the following thread only (and before and after it runs).
    std::map<std::string, std::unique_ptr<HidrawNode>> nodes_;  // by folder name
    // Unplugged nodes stay until the end: descriptors still open reach them.
    std::vector<std::unique_ptr<HidrawNode>> unplugged_;
    // Shared with the nodes' reports, which may come after the host ended.
    std::shared_ptr<UnpluggedHandles> unpluggedHandles_;
    int plugCount_ = 0;
    int inotify_ = -1;
    int stop_ = -1;  // eventfd that ends the thread
    std::thread thread_;
};
