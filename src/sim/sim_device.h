#pragma once
// A simulated device: the firmware model as the protocol implies it, with fault injection
// and a transcript of every transfer. Thread-safe.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/hid_backend.h"
#include "device/hid_report.h"
#include "sim/sim_memory_store.h"

constexpr std::size_t kSimMemorySize = 32768;
constexpr std::size_t kSimPageSize = 256;

struct SimDeviceConfig {
    std::wstring path;  // unique per device
    std::uint16_t vendorId = 0x0A12;
    std::uint16_t productId = 0x0001;
    std::wstring serialNumber;  // no control characters; empty: the device has none
    std::string port;           // the USB port it is plugged into, "1-2.3"; empty: unknown
    // 65 means the device offers that report kind with 65 bytes (report ID + 64).
    std::uint16_t outputReportLength = 65;
    std::uint16_t inputReportLength = 65;
    std::uint16_t featureReportLength = 0;
    bool paged = false;  // serial-EEPROM model: page wrap, busy after writes
    int busyPolls = 3;   // paged: polls answering "not ready" after a write or prepare

    // Faults and pacing given at start-up, so a device kept as a folder can be defective
    // for programs driven from outside a test.
    std::map<std::size_t, std::uint8_t> stuckBytes;  // cells that keep their value
    std::int64_t unplugAfter = 0;                    // vanishes after this many transfers
    std::chrono::microseconds latency{0};            // each transfer sleeps this long
    bool neverAnswer = false;                        // no request gets an answer
    bool garbageAnswers = false;                     // answers unrelated to the request
    bool neverReady = false;                         // 0x2D always answers "not ready"
    std::vector<std::uint8_t> unansweredCommands;    // requests that get no answer
    std::chrono::milliseconds answerDelay{0};        // each input report comes this much later
    // How long a transfer to a device that does not answer takes to fail. A device in a
    // folder costs the kernel's control time-out, as a real one does.
    std::chrono::milliseconds unansweredTime{0};
    bool openDenied = false;  // this user may not open the device
    // Its reports are numbered with this ID (0: not numbered): not a device of ours, whose
    // reports are unnumbered, so its report lengths are not told.
    std::uint8_t reportId = 0;

    // What names the device for other programs' locks (a device kept as a folder: the
    // folder). Empty: only this program can reach the device.
    std::wstring lockAnchor;
};

enum class SimFault { kSend, kReceive };

// How a transfer's latency passes: spinning keeps a single device's timing exact; sleeping
// frees the core, as waiting for real hardware does, so many devices can run on few cores.
enum class SimWait { kSpin, kSleep };

enum class SimTransferKind { kSetOutput, kGetInput, kSetFeature, kGetFeature };

struct SimTransfer {
    SimTransferKind kind;
    HidAccess access;  // how the handle used was opened
    HidReport report;  // the request sent, or the answer given
    bool ok;
};

class SimDevice {
  public:
    explicit SimDevice(SimDeviceConfig config);

    const SimDeviceConfig& Config() const { return config_; }

    // Memory, 32768 bytes, 0xFF when new.
    std::vector<std::uint8_t> Memory() const;
    // Keeps the memory in a store other programs share: every read of memory takes the
    // store's bytes, every write goes through to it. Set before the device is plugged in.
    void SetMemoryStore(std::shared_ptr<SimMemoryStore> store);
    // Stores bytes directly (no paging, no busy time); stuck cells keep their value.
    void SetMemory(std::size_t address, const std::vector<std::uint8_t>& bytes);

    // Fault injection.
    void FailNextSends(int count);
    void FailNextReceives(int count);
    void SetNeverAnswer(bool on);  // every receive fails
    // How long a receive the device does not answer takes to fail: a device that does not
    // respond costs the kernel's control time-out (5 s on Linux), not nothing.
    void SetUnansweredTime(std::chrono::milliseconds time);
    void SetNeverReady(bool on);      // 0x2D always answers not ready
    void SetGarbageAnswers(bool on);  // answers carry bytes unrelated to the request
    // Every receive gives these bytes (byte 0 forced to 0) whatever was asked; none: off.
    void SetFixedAnswer(std::optional<HidReport> answer);
    void SetRefuseSends(bool on);  // every send fails
    void Vanish();                 // every later call on any handle fails
    // The next `count` sends (or receives of answers) of requests with this command code
    // fail, after `skip` of them have succeeded.
    void FailCommand(std::uint8_t command, SimFault where, int count, int skip = 0);
    // A cell that always holds this value: writes to it do not change it.
    void SetStuckByte(std::size_t address, std::uint8_t value);
    // Paged memory: polls answering "not ready" after each write or prepare.
    void SetBusyPolls(int polls);
    // Time each transfer takes.
    void SetLatency(std::chrono::nanoseconds perTransfer, SimWait wait = SimWait::kSpin);
    // The device vanishes once this many transfers have reached it (0: never).
    void SetUnplugAfter(std::int64_t transfers);
    // Stalls each receive for this long (a device that is slow to answer); an exchange in
    // progress then holds the link's lock that long.
    void SetReceiveDelay(std::chrono::milliseconds delay);
    // Each input report (the answer to a write) comes this much later.
    void SetAnswerDelay(std::chrono::milliseconds delay);

    // Every transfer that reached the device, failed ones included (ok false).
    std::vector<SimTransfer> Transcript() const;
    // Only the requests (sends, failed ones included), in order.
    std::vector<HidReport> Requests() const;
    void ClearTranscript();
    // The requests recorded so far; the transcript is empty afterwards.
    std::vector<HidReport> TakeRequests();
    // Every transfer that reached the device (sends and receives), recorded or not.
    std::int64_t TransferCount() const { return transfers_.load(); }
    void SetRecordTranscript(bool on);  // off for long runs and benchmarks

    // Called by SimHidBackend.
    bool HandleSend(SimTransferKind kind, HidAccess access, const std::uint8_t* report,
                    std::size_t length);
    bool HandleReceive(SimTransferKind kind, HidAccess access, std::uint8_t* report,
                       std::size_t length);
    bool Vanished() const { return vanished_.load(); }
    // Called by SimHidBackend when the device is unplugged: a transfer waiting for an answer
    // that never comes fails at once, as the USB core cancels a disconnected device's
    // transfers.
    void Unplugged();

  private:
    // Passes the transfer's latency and counts it; false once the device has vanished.
    bool CountTransfer();
    bool AcceptsSend(SimTransferKind kind, HidAccess access, std::size_t length) const;
    bool AcceptsReceive(SimTransferKind kind, HidAccess access, std::size_t length) const;
    // Carries out a request the device accepted; sets the held answer where it has one.
    void Execute(const HidReport& request);
    void WriteMemoryBytes(std::uint16_t address, const std::uint8_t* data, int count);
    // With a store: memory_ takes (or gives) the store's bytes of a range that may wrap at
    // the end of memory. REQUIRES: mutex_ held.
    void LoadFromStore(std::size_t start, std::size_t count);
    void SaveToStore(std::size_t start, std::size_t count);
    void Record(SimTransferKind kind, HidAccess access, const HidReport& report, bool ok);
    void FillGarbage(HidReport& answer);

    SimDeviceConfig config_;
    std::atomic<bool> vanished_{false};
    std::atomic<std::int64_t> latencyNs_{0};
    std::atomic<bool> latencySleeps_{false};
    std::atomic<std::int64_t> unplugAfter_{0};
    std::atomic<std::int64_t> receiveDelayMs_{0};
    std::atomic<std::int64_t> answerDelayMs_{0};
    std::atomic<std::int64_t> unansweredMs_{0};
    std::atomic<std::int64_t> transfers_{0};
    mutable std::mutex mutex_;
    std::condition_variable unplugged_;  // with mutex_
    // Guarded by mutex_.
    std::int64_t unplugs_ = 0;
    std::vector<std::uint8_t> memory_;
    std::shared_ptr<SimMemoryStore> store_;
    HidReport answer_{};  // the answer to the last request, given by every later receive
    int busyPolls_ = 0;   // polls still to answer "not ready"
    int failSends_ = 0;
    int failReceives_ = 0;
    bool neverAnswer_ = false;
    bool neverReady_ = false;
    bool garbageAnswers_ = false;
    std::optional<HidReport> fixedAnswer_;
    bool refuseSends_ = false;
    bool recordTranscript_ = true;
    std::uint32_t garbageState_ = 0x9E3779B9u;
    std::vector<SimTransfer> transcript_;
    struct CommandFault {
        std::uint8_t command = 0;
        SimFault where = SimFault::kSend;
        int count = 0;
        int skip = 0;
    };
    bool TakeCommandFault(SimFault where, std::uint8_t command);
    std::vector<CommandFault> commandFaults_;
    std::uint8_t lastCommand_ = 0;  // the command the held answer belongs to
    std::map<std::size_t, std::uint8_t> stuckBytes_;
    int busyPollsSetting_ = 0;
};
