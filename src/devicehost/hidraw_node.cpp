#include "devicehost/hidraw_node.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "devicehost/preload/pty_protocol.h"
#include "devicehost/status_file.h"

namespace {

// hidraw keeps at most this many unread reports per reader and drops newer ones.
constexpr std::size_t kMaxQueuedReports = 64;
// A report not acknowledged by then was probably read by something other than the preload
// library (say readv); the node looks whether it is still waiting in the reader's PTY.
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

// The first UNIX98 PTY slave major: slave N is (136 + N / 256, N % 256).
constexpr unsigned kPtySlaveMajor = 136;

// The number N of the PTY's slave /dev/pts/N; false when it is no PTY master.
bool PtyNumber(int master, unsigned* number) {
    return syscall(SYS_ioctl, master, TIOCGPTN, number) == 0;
}

dev_t SlaveDevice(int master) {
    unsigned number = 0;
    if (!PtyNumber(master, &number))
        return 0;
    return makedev(kPtySlaveMajor + number / 256, number % 256);
}

// The master a connecting opener hands in, or -1.
int ReceiveMaster(int connection) {
    char byte = 0;
    iovec data{&byte, 1};
    union {
        char buffer[CMSG_SPACE(sizeof(int))];
        cmsghdr align;
    } control{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.buffer;
    message.msg_controllen = sizeof control.buffer;
    if (recvmsg(connection, &message, MSG_CMSG_CLOEXEC) != 1)
        return -1;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    if (rights == nullptr || rights->cmsg_type != SCM_RIGHTS ||
        rights->cmsg_len != CMSG_LEN(sizeof(int)))
        return -1;
    int master = -1;
    std::memcpy(&master, CMSG_DATA(rights), sizeof master);
    return master;
}

}  // namespace

HidrawNode::HidrawNode(HidrawNodeSetup setup)
    : setup_(std::move(setup)),
      record_(BuildDeviceRecord(setup_.params)),
      wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

HidrawNode::~HidrawNode() {
    if (handler_ != nullptr) {
        g_signal_handlers_disconnect_by_data(handler_, this);
        g_object_unref(handler_);
    }
    if (ownReader_ >= 0)
        close(ownReader_);
    if (queueSocket_ >= 0)
        close(queueSocket_);
    if (wake_ >= 0)
        close(wake_);
    for (auto& [master, reader] : readers_) {
        close(master);
        RemoveStatusFile(reader.marker);
        RemoveStatusFile(GoneMarker(reader));
    }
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

    if (setup_.options.openDenied) {
        std::error_code ignored;
        std::filesystem::create_directories(DeniedMarker().parent_path(), ignored);
        WriteStatusFile(DeniedMarker(), "");
    }
    // Before the device is announced: a program that follows udev (Wine's HID bus) opens
    // the node at once, and its descriptor must get a queue of its own.
    if (!ListenForQueues(error))
        return false;
    // The handler first: the device is announced as soon as it is added, and an early
    // opener would otherwise get a plain PTY.
    plugged_ = true;
    GError* gerror = nullptr;
    // A replug into the same port finds its USB device still there: only the HID part is new.
    std::error_code unknown;
    gchar* sysDir = umockdev_testbed_get_sys_dir(testbed);
    const bool usbDeviceThere =
        std::filesystem::exists(std::string(sysDir) + record_.usbPath.substr(4), unknown);
    g_free(sysDir);
    const std::string& text = usbDeviceThere ? record_.replugText : record_.text;
    // The kernel numbers a USB device anew at each enumeration, in the same port too.
    if (usbDeviceThere)
        umockdev_testbed_set_attribute(testbed, record_.usbPath.c_str(), "devnum",
                                       std::to_string(setup_.params.plugNumber).c_str());
    if (!umockdev_testbed_attach_ioctl(testbed, record_.nodePath.c_str(), handler_, &gerror) ||
        !umockdev_testbed_add_from_string(testbed, text.c_str(), &gerror)) {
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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        master_ = master;
        ownReader_ = reader;
    }
    WriteStatusFile(marker_, "");
    WriteStatusFile(setup_.folder / "node", record_.nodePath + "\n");
    return true;
}

bool HidrawNode::ListenForQueues(std::string* error) {
    queueSocketPath_ = TestbedRoot(testbed_) / TARVO_PTY_MARKER_DIR /
                       (record_.nodePath.substr(5) + TARVO_PTY_QUEUE_SUFFIX);
    std::error_code ignored;
    std::filesystem::create_directories(queueSocketPath_.parent_path(), ignored);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int queueSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (queueSocketPath_.string().size() < sizeof address.sun_path && queueSocket >= 0) {
        std::strcpy(address.sun_path, queueSocketPath_.c_str());
        if (bind(queueSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(queueSocket, 16) == 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            queueSocket_ = queueSocket;
            return true;
        }
    }
    if (queueSocket >= 0)
        close(queueSocket);
    *error = "no queue socket for " + record_.nodePath;
    return false;
}

void HidrawNode::Unplug() {
    if (!plugged_.exchange(false))
        return;
    // umockdev sends no uevent of its own when a device is removed. Announced before the
    // node hangs up, so a reader learns of the removal before its reads start to fail.
    umockdev_testbed_uevent(testbed_, record_.hidrawPath.c_str(), "remove");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A write waiting for its answer to be read fails: the device went away under it.
        for (auto& [master, reader] : readers_) {
            for (auto& report : reader.queue)
                CompleteHeld(*report, -1, EIO);
        }
        delayed_.clear();
        // A control transfer under way fails at once when the device goes.
        for (StalledCall& call : stalled_) {
            umockdev_ioctl_client_complete(call.client, -1, ENODEV);
            g_object_unref(call.client);
        }
        stalled_.clear();
        // What each descriptor's queue holds stays readable; a drained one ends now.
        for (auto it = readers_.begin(); it != readers_.end();) {
            auto next = std::next(it);
            if (it->second.queue.empty())
                DropReaderLocked(it);
            else
                WriteStatusFile(GoneMarker(it->second), "");
            it = next;
        }
        HangUpLocked();
    }
    umockdev_testbed_remove_device(testbed_, record_.hidrawPath.c_str());
    GError* gerror = nullptr;
    if (!umockdev_testbed_detach_ioctl(testbed_, record_.nodePath.c_str(), &gerror))
        g_clear_error(&gerror);
    RemoveStatusFile(setup_.folder / "node");
    RemoveStatusFile(setup_.folder / "handles");
    RemoveStatusFile(DeniedMarker());
    if (setup_.unpluggedHandles) {
        std::lock_guard<std::mutex> lock(handlesMutex_);
        setup_.unpluggedHandles(openHandles_.load());
    }
}

std::filesystem::path HidrawNode::GoneMarker(const Reader& reader) {
    return reader.marker.string() + TARVO_PTY_GONE_SUFFIX;
}

std::filesystem::path HidrawNode::DeniedMarker() const {
    return TestbedRoot(testbed_) / TARVO_DENIED_DIR / record_.nodePath.substr(5);
}

// REQUIRES: mutex_ held. The shared PTY and the queue socket end: nothing opens the node
// any more.
void HidrawNode::HangUpLocked() {
    RemoveStatusFile(marker_);
    close(queueSocket_);
    queueSocket_ = -1;
    RemoveStatusFile(queueSocketPath_);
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

std::vector<int> HidrawNode::PollFds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> fds;
    if (wake_ >= 0)
        fds.push_back(wake_);
    if (queueSocket_ >= 0)
        fds.push_back(queueSocket_);
    for (const auto& entry : readers_)
        fds.push_back(entry.first);
    return fds;
}

void HidrawNode::OnPollReady(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd == wake_) {
        std::uint64_t count;  // the poll only had to wake
        [[maybe_unused]] const ssize_t drained = read(wake_, &count, sizeof count);
        return;
    }
    if (fd == queueSocket_) {
        AcceptReaderLocked();
        return;
    }
    auto it = readers_.find(fd);
    if (it == readers_.end())
        return;
    std::uint8_t acks[256];
    ssize_t count;
    while ((count = read(fd, acks, sizeof acks)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            TakeFrontLocked(it->second);
    }
    // EIO: every descriptor of the PTY is closed.
    if (count < 0 && errno != EAGAIN && errno != EINTR)
        DropReaderLocked(it);
    else if (!plugged_ && it->second.queue.empty())
        DropReaderLocked(it);  // read to the end: its reads fail with EIO from now on
}

// REQUIRES: mutex_ held. An opener hands in the master of its descriptor's own PTY; the
// reply tells it that its queue gets every report from now on.
void HidrawNode::AcceptReaderLocked() {
    const int connection = accept4(queueSocket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return;
    timeval timeout{1, 0};  // the opener sends at once; never hang the host on one
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const int master = ReceiveMaster(connection);
    const dev_t slave = master >= 0 ? SlaveDevice(master) : 0;
    if (slave == 0 || !plugged_) {
        if (master >= 0)
            close(master);
        close(connection);
        return;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    Reader& reader = readers_[master];
    reader.master = master;
    reader.marker = MarkerPath(testbed_, slave);
    WriteStatusFile(reader.marker, "");
    const char ready = 1;
    if (send(connection, &ready, 1, MSG_NOSIGNAL) != 1)
        DropReaderLocked(readers_.find(master));
    close(connection);
}

// REQUIRES: mutex_ held.
void HidrawNode::DropReaderLocked(std::map<int, Reader>::iterator reader) {
    for (auto& report : reader->second.queue) {
        if (report.use_count() == 1)  // no other reader will take it
            CompleteHeld(*report, report->writeResult, 0);
    }
    RemoveStatusFile(reader->second.marker);
    RemoveStatusFile(GoneMarker(reader->second));
    close(reader->first);
    readers_.erase(reader);
}

void HidrawNode::CompleteHeld(QueuedReport& report, long result, int error) {
    if (report.heldWrite == nullptr)
        return;
    umockdev_ioctl_client_complete(report.heldWrite, result, error);
    g_object_unref(report.heldWrite);
    report.heldWrite = nullptr;
}

std::optional<HidrawNode::Clock::time_point> HidrawNode::NextDeadline() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<Clock::time_point> next;
    auto sooner = [&next](Clock::time_point at) {
        if (!next || at < *next)
            next = at;
    };
    for (const auto& [master, reader] : readers_) {
        if (reader.inPty)
            sooner(reader.inPtySince + kAckFallback);
        for (const auto& report : reader.queue) {
            if (report->heldWrite != nullptr)
                sooner(report->holdUntil);
        }
    }
    if (!delayed_.empty())
        sooner(delayed_.front().due);
    if (!stalled_.empty())
        sooner(stalled_.front().due);
    return next;
}

void HidrawNode::CheckTimers() {
    std::vector<std::vector<std::uint8_t>> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Clock::time_point now = Clock::now();
        while (!delayed_.empty() && delayed_.front().due <= now) {
            due.push_back(std::move(delayed_.front().bytes));
            delayed_.pop_front();
        }
        while (!stalled_.empty() && stalled_.front().due <= now) {
            umockdev_ioctl_client_complete(stalled_.front().client, -1, ETIMEDOUT);
            g_object_unref(stalled_.front().client);
            stalled_.pop_front();
        }
        for (auto& [master, reader] : readers_) {
            for (auto& report : reader.queue) {
                if (report->holdUntil <= now)
                    CompleteHeld(*report, report->writeResult, 0);
            }
            if (!reader.inPty || now - reader.inPtySince < kAckFallback)
                continue;
            // A look from a descriptor of our own, past umockdev's preload library in this
            // process: is the report still waiting?
            int waiting = 1;
            unsigned number = 0;
            const int look = PtyNumber(master, &number)
                                 ? OpenDirect(("/dev/pts/" + std::to_string(number)).c_str(),
                                              O_RDWR | O_NOCTTY | O_NONBLOCK)
                                 : -1;
            if (look >= 0) {
                syscall(SYS_ioctl, look, FIONREAD, &waiting);
                close(look);
            }
            if (waiting == 0)
                TakeFrontLocked(reader);
            else
                reader.inPtySince = now;  // still unread: look again later
        }
    }
    for (auto& bytes : due)
        PushReport(std::move(bytes), nullptr, 0);
}

bool HidrawNode::PushReport(std::vector<std::uint8_t> bytes, UMockdevIoctlClient* heldWrite,
                            long result) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_)
        return false;
    auto report = std::make_shared<QueuedReport>(
        QueuedReport{std::move(bytes), heldWrite, result, Clock::now() + kMaxWriteHold});
    bool queued = false;
    for (auto& [master, reader] : readers_) {
        if (reader.queue.size() >= kMaxQueuedReports)
            continue;
        reader.queue.push_back(report);
        queued = true;
        if (!reader.inPty)
            WriteFrontLocked(reader);
    }
    if (!queued)
        report->heldWrite = nullptr;  // the caller completes it
    return queued;
}

// REQUIRES: mutex_ held, a report queued for the reader and none in its PTY.
void HidrawNode::WriteFrontLocked(Reader& reader) {
    const std::vector<std::uint8_t>& bytes = reader.queue.front()->bytes;
    reader.inPty = true;
    reader.inPtySince = Clock::now();
    if (write(reader.master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        TakeFrontLocked(reader);  // lost, like a report the reader's queue had no room for
}

// REQUIRES: mutex_ held. The reader took the report in its PTY: the next one goes in.
void HidrawNode::TakeFrontLocked(Reader& reader) {
    if (!reader.inPty)
        return;
    CompleteHeld(*reader.queue.front(), reader.queue.front()->writeResult, 0);
    reader.queue.pop_front();
    reader.inPty = false;
    if (!reader.queue.empty())
        WriteFrontLocked(reader);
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
