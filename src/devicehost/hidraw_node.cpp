#include "devicehost/hidraw_node.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "devicehost/preload/pty_protocol.h"
#include "devicehost/status_file.h"

namespace {

// hidraw keeps at most this many unread reports per reader and drops newer ones.
constexpr std::size_t kMaxQueuedReports = 64;
// A report not acknowledged by then was probably read by something other than the preload
// library (say readv); the node looks whether it is still waiting in the PTY.
constexpr auto kAckFallback = std::chrono::milliseconds(200);
// Longest a write is held open for its answer to be read.
constexpr auto kMaxWriteHold = std::chrono::seconds(1);

// open() past umockdev's preload library in this process, which would connect each opened
// /dev path to the testbed (with a socket the command would inherit).
int OpenDirect(const char* path, int flags) {
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC));
}

std::filesystem::path TestbedRoot(UMockdevTestbed* testbed) {
    gchar* root = umockdev_testbed_get_root_dir(testbed);
    std::filesystem::path path = root;
    g_free(root);
    return path;
}

// The file by which the preload library knows the PTY as a served node.
std::filesystem::path MarkerPath(UMockdevTestbed* testbed, dev_t device) {
    return TestbedRoot(testbed) / TARVO_PTY_MARKER_DIR /
           (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
}

}  // namespace

HidrawNode::HidrawNode(HidrawNodeSetup setup)
    : setup_(std::move(setup)), record_(BuildDeviceRecord(setup_.params)) {}

HidrawNode::~HidrawNode() {
    if (handler_ != nullptr) {
        g_signal_handlers_disconnect_by_data(handler_, this);
        g_object_unref(handler_);
    }
    if (ownReader_ >= 0)
        close(ownReader_);
}

bool HidrawNode::Plug(UMockdevTestbed* testbed, std::string* error) {
    testbed_ = testbed;
    RemoveStatusFile(setup_.folder / "node");
    WriteHandlesFile();
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(OnIoctlSignal), this);
    g_signal_connect(handler_, "handle-write", G_CALLBACK(OnWriteSignal), this);
    g_signal_connect(handler_, "handle-read", G_CALLBACK(OnReadSignal), this);
    g_signal_connect(handler_, "client-connected", G_CALLBACK(OnClientConnected), this);

    // The handler first: the device is announced as soon as it is added, and an early
    // opener would otherwise get a plain PTY.
    plugged_ = true;
    GError* gerror = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, record_.nodePath.c_str(), handler_, &gerror) ||
        !umockdev_testbed_add_from_string(testbed, record_.text.c_str(), &gerror)) {
        *error = gerror != nullptr ? gerror->message : "umockdev refused the device";
        g_clear_error(&gerror);
        plugged_ = false;
        return false;
    }

    const int master = umockdev_testbed_get_dev_fd(testbed, record_.nodePath.c_str());
    const char* slave = master >= 0 ? ptsname(master) : nullptr;
    const int reader = slave != nullptr ? OpenDirect(slave, O_RDWR | O_NOCTTY | O_NONBLOCK) : -1;
    struct stat status {};
    if (reader < 0 || fstat(reader, &status) != 0) {
        *error = "no PTY for " + record_.nodePath;
        return false;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Kept from the command: a copy of the master there would keep the PTY up at unplug.
    fcntl(master, F_SETFD, fcntl(master, F_GETFD) | FD_CLOEXEC);
    marker_ = MarkerPath(testbed, status.st_rdev);
    std::error_code ignored;
    std::filesystem::create_directories(marker_.parent_path(), ignored);
    WriteStatusFile(marker_, "");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        master_ = master;
        ownReader_ = reader;
    }
    WriteStatusFile(setup_.folder / "node", record_.nodePath + "\n");
    return true;
}

void HidrawNode::Unplug() {
    if (!plugged_.exchange(false))
        return;
    // umockdev sends no uevent of its own when a device is removed. Announced before the
    // node hangs up, so a reader learns of the removal before its reads start to fail.
    umockdev_testbed_uevent(testbed_, record_.hidrawPath.c_str(), "remove");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The device took these writes; they complete now rather than wait for a reader.
        for (QueuedReport& report : queue_) {
            if (report.heldWrite != nullptr) {
                umockdev_ioctl_client_complete(report.heldWrite, report.writeResult, 0);
                g_object_unref(report.heldWrite);
            }
        }
        queue_.clear();
        inPty_ = false;
        HangUpLocked();
    }
    umockdev_testbed_remove_device(testbed_, record_.hidrawPath.c_str());
    GError* gerror = nullptr;
    if (!umockdev_testbed_detach_ioctl(testbed_, record_.nodePath.c_str(), &gerror))
        g_clear_error(&gerror);
    RemoveStatusFile(setup_.folder / "node");
    RemoveStatusFile(setup_.folder / "handles");
    if (setup_.unpluggedHandles) {
        std::lock_guard<std::mutex> lock(handlesMutex_);
        setup_.unpluggedHandles(openHandles_.load());
    }
}

// REQUIRES: mutex_ held. Readers of open descriptors then see the end as on a removed
// hidraw node: poll gives POLLHUP, read gives what was left and then EIO.
void HidrawNode::HangUpLocked() {
    RemoveStatusFile(marker_);  // reads now come to OnReadSignal
    // The PTY's number is free again for the next device; umockdev keeps a map entry for
    // it that it would refuse to write a second time.
    if (const char* slave = ptsname(master_)) {
        std::string entry = slave;
        std::replace(entry.begin(), entry.end(), '/', '_');
        RemoveStatusFile(TestbedRoot(testbed_) / "dev" / ".ptymap" / entry);
    }
    // The testbed owns the master's descriptor number: it is pointed at /dev/null rather
    // than closed.
    const int null = OpenDirect("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, master_);
        close(null);
    }
    master_ = -1;
    close(ownReader_);
    ownReader_ = -1;
}

int HidrawNode::AckFd() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return master_;
}

void HidrawNode::OnAcks() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (master_ < 0)
        return;
    std::uint8_t acks[256];
    const ssize_t count = read(master_, acks, sizeof acks);
    for (ssize_t i = 0; i < count; ++i)
        TakeFrontLocked();
}

std::optional<HidrawNode::Clock::time_point> HidrawNode::NextDeadline() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<Clock::time_point> next;
    if (inPty_)
        next = inPtySince_ + kAckFallback;
    for (const QueuedReport& report : queue_) {
        if (report.heldWrite != nullptr && (!next || report.holdUntil < *next))
            next = report.holdUntil;
    }
    return next;
}

void HidrawNode::CheckTimers() {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    for (QueuedReport& report : queue_) {
        if (report.heldWrite != nullptr && report.holdUntil <= now) {
            umockdev_ioctl_client_complete(report.heldWrite, report.writeResult, 0);
            g_object_unref(report.heldWrite);
            report.heldWrite = nullptr;
        }
    }
    if (inPty_ && now - inPtySince_ >= kAckFallback) {
        int waiting = 0;
        // Raw: umockdev's preload library in this process would send the ioctl elsewhere.
        if (syscall(SYS_ioctl, ownReader_, FIONREAD, &waiting) == 0 && waiting == 0)
            TakeFrontLocked();
        else
            inPtySince_ = now;  // still unread: look again later
    }
}

bool HidrawNode::PushReport(std::vector<std::uint8_t> bytes, UMockdevIoctlClient* heldWrite,
                            long result) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_ || master_ < 0 || queue_.size() >= kMaxQueuedReports)
        return false;
    queue_.push_back(
        QueuedReport{std::move(bytes), heldWrite, result, Clock::now() + kMaxWriteHold});
    if (!inPty_)
        WriteFrontLocked();
    return true;
}

// REQUIRES: mutex_ held, a report queued and none in the PTY.
void HidrawNode::WriteFrontLocked() {
    const std::vector<std::uint8_t>& bytes = queue_.front().bytes;
    inPty_ = true;
    inPtySince_ = Clock::now();
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        TakeFrontLocked();  // lost, like a report the reader's queue had no room for
}

// REQUIRES: mutex_ held. The reader took the report in the PTY: the next one goes in.
void HidrawNode::TakeFrontLocked() {
    if (!inPty_)
        return;
    QueuedReport& front = queue_.front();
    if (front.heldWrite != nullptr) {
        umockdev_ioctl_client_complete(front.heldWrite, front.writeResult, 0);
        g_object_unref(front.heldWrite);
    }
    queue_.pop_front();
    inPty_ = false;
    if (!queue_.empty())
        WriteFrontLocked();
}

void HidrawNode::WriteHandlesFile() const {
    WriteStatusFile(setup_.folder / "handles", std::to_string(openHandles_.load()) + "\n");
}

gboolean HidrawNode::OnIoctlSignal(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    static_cast<HidrawNode*>(self)->HandleIoctl(client);
    return TRUE;
}

gboolean HidrawNode::OnWriteSignal(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    static_cast<HidrawNode*>(self)->HandleWrite(client);
    return TRUE;
}

// Reads of a plugged node go straight to its PTY (the preload library); those that come here
// are reads of a node that is gone, which fail as on a removed hidraw node.
gboolean HidrawNode::OnReadSignal(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    if (static_cast<HidrawNode*>(self)->plugged_)
        return FALSE;  // umockdev lets the caller read the PTY itself
    umockdev_ioctl_client_complete(client, -1, EIO);
    return TRUE;
}

// Each open descriptor of the node is one client with its own socket to the testbed. umockdev
// tells when one connects but not when it goes; the client object is released once its
// socket has closed, though.
void HidrawNode::OnClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    auto* node = static_cast<HidrawNode*>(self);
    ++node->openHandles_;
    g_object_weak_ref(G_OBJECT(client), OnClientGone, self);
    if (node->plugged_)
        node->WriteHandlesFile();
}

void HidrawNode::OnClientGone(gpointer self, GObject*) {
    auto* node = static_cast<HidrawNode*>(self);
    std::lock_guard<std::mutex> lock(node->handlesMutex_);
    const int open = --node->openHandles_;
    if (node->plugged_)
        node->WriteHandlesFile();
    else if (node->setup_.unpluggedHandles)
        node->setup_.unpluggedHandles(open);
}
