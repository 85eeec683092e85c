#pragma once
// Simulated devices kept as folders, so the demo program works without hardware and a user
// can plug, unplug and inspect devices from outside the process. Each sub-folder of the root
// is one device:
//   device.cfg      key=value lines: vid, pid (hex), paged (0/1), output, input, feature
//                   (report lengths, 65 or 0), busy (polls a paged device stays busy),
//                   serial (the serial number, UTF-8 without control characters),
//                   port (the USB port it is plugged into, e.g. 1-2.3);
//                   faults: stuck (cells that keep a value, "ADDR:VALUE,..." in hex),
//                   unplug_after (transfers until the device vanishes), latency_us (time
//                   each transfer takes), answer=never|garbage, ready=never, unanswered
//                   (command codes in hex that get no answer), answer_delay_ms,
//                   control_timeout_ms (what a transfer the device does not answer costs,
//                   5000 as the kernel's), open=denied, report_ids (numbered reports: not
//                   a device of ours); control_reports, interrupt_out, answer_pipe are how
//                   the device host's kernel carries the reports (checked here, the same
//                   device to a program); missing keys take the defaults of SimDeviceConfig
//   memory.bin      the 32768 bytes of device memory, shared by every program that uses the
//                   folder: reads and writes of memory go to the file (a shorter file is
//                   memory from address 0)
//   transcript.log  the requests the device received, one line of 64 hex bytes each
// A folder that appears is a device arrival; a folder that goes away is a removal.
// Not thread-safe: one thread scans and persists.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_hid_backend.h"

class SimFolderDevices {
  public:
    SimFolderDevices(SimHidBackend& backend, std::filesystem::path root);

    // First start (no root yet): creates the root with one default device folder.
    void EnsureDefaultDevice();
    // Plugs devices whose folders appeared, unplugs those whose folders went away. True
    // when the set of devices changed.
    bool Scan();
    // Appends each plugged device's new requests to its transcript (its memory is in its
    // memory file already).
    void Persist();

    // A plugged device and the folder it lives in.
    struct FolderDevice {
        std::filesystem::path folder;
        std::shared_ptr<SimDevice> device;
    };
    // The plugged devices in folder-name order.
    std::vector<FolderDevice> Devices() const;

    // problems (optional) gets one line for each key it does not know and each value it
    // cannot read or that is out of range, with what the key takes ("unknown key
    // 'latncy_us'", "latency_us='2000000' is out of range (0 to 1000000)"); such lines are
    // left out of the config.
    static SimDeviceConfig ParseConfig(const std::string& text, const std::wstring& path,
                                       std::vector<std::string>* problems = nullptr);

    // What was wrong in the device.cfg of a device plugged since the last call.
    struct ConfigProblem {
        std::wstring devicePath;
        std::string text;  // "d1/device.cfg: unknown key 'latncy_us'"
    };
    std::vector<ConfigProblem> TakeConfigProblems();
    // The key=value lines of a device.cfg text in file order, keys and values trimmed;
    // comments and lines without '=' or without a key are left out.
    static std::vector<std::pair<std::string, std::string>> ParseKeys(const std::string& text);

  private:
    struct Plugged {
        std::shared_ptr<SimDevice> device;
        std::filesystem::path folder;
    };
    void Plug(const std::filesystem::path& folder);

    SimHidBackend& backend_;
    std::filesystem::path root_;
    std::vector<ConfigProblem> configProblems_;
    std::map<std::wstring, Plugged> plugged_;  // by folder name
};
