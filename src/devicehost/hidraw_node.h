#pragma once
// One simulated device served as a hidraw node of the umockdev testbed. The node's
// ioctls and writes arrive on the testbed's worker thread and go to the SimDevice as the
// in-process simulator's backend would pass them; answers to writes go into the node's
// PTY as input reports, one at a time (the PTY is a byte stream). Open descriptors are
// counted into the folder's `handles` file.

#include <umockdev.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devicehost/device_options.h"
#include "devicehost/device_record.h"
#include "sim/sim_device.h"

struct HidrawNodeSetup {
    std::shared_ptr<SimDevice> device;
    DeviceHostOptions options;
    DeviceRecordParams params;
    std::filesystem::path folder;  // gets the `handles` file
    // Holds a write open until its answer has been read (Wine reads on another thread and
    // hands on only the last input report it read).
    bool holdWrites = false;
    std::function<void()> afterTransfer;  // persists memory and transcript; any thread
    // Once unplugged: the number of descriptors still open on the removed node, each time it
    // changes (and once at unplug); any thread, in the order of the changes.
    std::function<void(int)> unpluggedHandles;
};

class HidrawNode {
  public:
    using Clock = std::chrono::steady_clock;

    explicit HidrawNode(HidrawNodeSetup setup);
    ~HidrawNode();
    HidrawNode(const HidrawNode&) = delete;
    HidrawNode& operator=(const HidrawNode&) = delete;

    // Adds the node to the testbed; when it returns true the node can be opened.
    bool Plug(UMockdevTestbed* testbed, std::string* error);
    // Announces the removal and removes the node; open descriptors fail from now on.
    void Unplug();

    const std::string& NodePath() const { return record_.nodePath; }
    std::string FolderName() const { return setup_.folder.filename().string(); }
    int AckFd() const;  // readable when the reader took reports; -1 once unplugged
    void OnAcks();
    // When CheckTimers must run next, if anything waits.
    std::optional<Clock::time_point> NextDeadline() const;
    void CheckTimers();
    // Open descriptors; the node must outlive them (the testbed's thread reports their end).
    int OpenHandles() const { return openHandles_.load(); }

  private:
    struct QueuedReport {
        std::vector<std::uint8_t> bytes;
        UMockdevIoctlClient* heldWrite = nullptr;  // completed once the report is taken
        long writeResult = 0;
        Clock::time_point holdUntil{};
    };

    // umockdev signal handlers; `self` is the node.
    static gboolean OnIoctlSignal(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static gboolean OnWriteSignal(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static gboolean OnReadSignal(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static void OnClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static void OnClientGone(gpointer self, GObject* client);

    // The ioctl and write handling (hidraw_requests.cpp): the result and errno to complete
    // the call with, or nothing when the completion is held.
    void HandleIoctl(UMockdevIoctlClient* client);
    void HandleWrite(UMockdevIoctlClient* client);
    long GetReport(unsigned long request, UMockdevIoctlData* arg, int* error);
    long SetReport(unsigned long request, UMockdevIoctlData* arg, int* error);
    long Identify(unsigned long request, UMockdevIoctlData* arg, int* error);

    // Queues an input report; false when the queue is full (the report is dropped, as
    // hidraw drops reports nobody reads). With a held write, completes it once taken.
    bool PushReport(std::vector<std::uint8_t> bytes, UMockdevIoctlClient* heldWrite, long result);
    void WriteFrontLocked();
    void HangUpLocked();
    void TakeFrontLocked();
    void WriteHandlesFile() const;

    HidrawNodeSetup setup_;
    DeviceRecord record_;
    std::vector<std::uint8_t> descriptor_;
    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    std::filesystem::path marker_;
    // Guarded by mutex_ after Plug.
    int master_ = -1;     // the PTY master: input reports go in, acknowledgements come out
    int ownReader_ = -1;  // the host's own PTY descriptor: keeps the PTY up, sees what waits
    std::atomic<bool> plugged_{false};
    std::atomic<int> openHandles_{0};
    std::mutex handlesMutex_;  // orders the reports of a removed node's descriptors

    mutable std::mutex mutex_;        // guards the queue and the PTY descriptors
    std::deque<QueuedReport> queue_;  // the front is in the PTY while inPty_
    bool inPty_ = false;
    Clock::time_point inPtySince_{};
};
