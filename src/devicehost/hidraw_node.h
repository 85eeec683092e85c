#pragma once
// One simulated device served as a hidraw node of the umockdev testbed. The node's
// ioctls and writes arrive on the testbed's worker thread and go to the SimDevice as the
// in-process simulator's backend would pass them. As on hidraw, every open descriptor has a
// report queue of its own that starts empty at its open (a PTY of its own, see
// preload/pty_protocol.h): an answer to a write goes into every queue as an input report,
// one at a time into each PTY (a PTY is a byte stream). After an unplug each descriptor
// still reads what its queue holds, then fails with EIO. Open descriptors are counted into
// the folder's `handles` file.
//
// Not modelled: select() and epoll see a removed node only once its queue is read to the end
// (the preload library's poll() and ppoll() show it at once, as hidraw does); GET_REPORT and
// feature requests take no time on the bus; a numbered-report device's input reports come
// without their ID byte; reports read with readv() or by a process without the preload
// library are not seen (the host finds out after a while); a program that opens the node by
// another path than /dev/hidrawN gets the shared PTY, which no report reaches.

#include <umockdev.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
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
    // The descriptors to poll for the node (its queue socket, each queue's PTY master), and
    // what to do when one is ready. The host polls them from one thread.
    std::vector<int> PollFds() const;
    void OnPollReady(int fd);
    // When CheckTimers must run next, if anything waits.
    std::optional<Clock::time_point> NextDeadline() const;
    void CheckTimers();
    // Open descriptors; the node must outlive them (the testbed's thread reports their end).
    int OpenHandles() const { return openHandles_.load(); }

  private:
    struct QueuedReport {
        std::vector<std::uint8_t> bytes;
        UMockdevIoctlClient* heldWrite = nullptr;  // completed once a reader took the report
        long writeResult = 0;
        Clock::time_point holdUntil{};
    };
    // The report queue of one open descriptor; the front is in the PTY while inPty.
    struct Reader {
        int master = -1;
        std::filesystem::path marker;
        std::deque<std::shared_ptr<QueuedReport>> queue;
        bool inPty = false;
        Clock::time_point inPtySince{};
    };
    // A control transfer the device does not respond to: it fails when the time-out is due.
    struct StalledCall {
        Clock::time_point due;
        UMockdevIoctlClient* client = nullptr;
    };
    struct DelayedAnswer {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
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
    bool AcceptsReportId(std::uint8_t id) const;
    // Completes the call with ETIMEDOUT once the control time-out has passed, as the kernel
    // does for a device that does not respond; the testbed's thread goes on serving others.
    void StallUntilTimeout(UMockdevIoctlClient* client);

    // Queues an input report for every reader (a full queue drops it, as hidraw drops reports
    // nobody reads); false when no reader got it. With a held write, completes it once taken.
    bool PushReport(std::vector<std::uint8_t> bytes, UMockdevIoctlClient* heldWrite, long result);
    // The socket on which openers of the node hand in their own PTY.
    bool ListenForQueues(std::string* error);
    void AcceptReaderLocked();
    void WriteFrontLocked(Reader& reader);
    void TakeFrontLocked(Reader& reader);
    // Closes a reader whose descriptor was closed, or whose removed node it has read to the end.
    void DropReaderLocked(std::map<int, Reader>::iterator reader);
    void HangUpLocked();
    void WriteHandlesFile() const;
    // The file that makes the preload library refuse to open the node.
    std::filesystem::path DeniedMarker() const;
    // The file that makes poll() show the reader's node as removed.
    static std::filesystem::path GoneMarker(const Reader& reader);
    static void CompleteHeld(QueuedReport& report, long result, int error);

    HidrawNodeSetup setup_;
    DeviceRecord record_;
    std::vector<std::uint8_t> descriptor_;
    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    std::filesystem::path marker_;
    // Guarded by mutex_ after Plug.
    int master_ = -1;       // the shared PTY's master, which umockdev gives every opener
    int ownReader_ = -1;    // the host's own descriptor of it: keeps the PTY up
    int queueSocket_ = -1;  // where openers hand in their own PTY
    int wake_ = -1;         // eventfd: a delayed answer was added (the host's poll wakes)
    std::filesystem::path queueSocketPath_;
    std::atomic<bool> plugged_{false};
    std::atomic<int> openHandles_{0};
    std::mutex handlesMutex_;  // orders the reports of a removed node's descriptors

    mutable std::mutex mutex_;       // guards the readers, the PTY descriptors and the delays
    std::map<int, Reader> readers_;  // by PTY master
    std::deque<DelayedAnswer> delayed_;
    std::deque<StalledCall> stalled_;  // in the order they are due (one time-out for all)
};
