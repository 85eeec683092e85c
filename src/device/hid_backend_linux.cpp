#include "device/hid_backend_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/hidraw_answer_queue.h"
#include "device/hidraw_io.h"
#include "device/hidraw_udev.h"
#include "text/utf8.h"

namespace {

// Why this thread's latest failed Open failed, as errno is kept.
thread_local HidOpenError lastOpenError = HidOpenError::kNone;

HidHandle FailOpen(HidOpenError error) {
    lastOpenError = error;
    return kNoHandle;
}

HidOpenError OpenErrorFrom(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return HidOpenError::kGone;
        case EACCES:
        case EPERM:
            return HidOpenError::kNoPermission;
        default:
            return HidOpenError::kOther;
    }
}

// What each access kind needs: feature reports are sent through the query handle, so it
// must be allowed to write; the read handle waits for reports with poll.
int OpenFlags(HidAccess access) {
    const int common = O_CLOEXEC | O_NOCTTY;
    switch (access) {
        case HidAccess::kWrite:
            return common | O_WRONLY;
        case HidAccess::kReadOverlapped:
            return common | O_RDONLY | O_NONBLOCK;
        case HidAccess::kQuery:
        default:
            return common | O_RDWR;
    }
}

// One open node. The descriptor closes when the last user lets go, so a call in progress
// on another thread keeps it valid even when the handle is closed meanwhile.
struct OpenNode {
    OpenNode(int fd, HidAccess access, dev_t device, std::string path)
        : fd(fd), access(access), device(device), path(std::move(path)) {}
    ~OpenNode() { ::close(fd); }
    OpenNode(const OpenNode&) = delete;
    OpenNode& operator=(const OpenNode&) = delete;

    const int fd;
    const HidAccess access;
    const dev_t device;
    const std::string path;
    AnswerQueue answers{fd};  // read handles only
};

// A device whose node refused the control-pipe report requests (a kernel before 5.11) is
// spoken to through the interrupt pipe from then on: write() out, read() in.
struct Routes {
    bool outputByWrite = false;
    bool inputByRead = false;
    // An answer owed over the interrupt pipe did not come in time: the device does not
    // answer every output report there, so answers are no longer counted.
    bool answersUncounted = false;
};

// The device number of the hidraw node at path; false for anything else.
bool HidrawNodeAt(const std::wstring& path, dev_t* device) {
    std::string node;
    struct stat status;
    if (!EncodeUtf8(path, &node) || ::stat(node.c_str(), &status) != 0 ||
        !S_ISCHR(status.st_mode) || !IsHidrawDevice(status.st_rdev)) {
        return false;
    }
    *device = status.st_rdev;
    return true;
}

class LinuxHidBackend : public HidBackend {
  public:
    std::vector<std::wstring> ListInterfaces() override {
        std::vector<std::wstring> paths;
        for (const std::string& node : ListHidrawNodes()) {
            std::wstring path;
            if (DecodeUtf8(node, &path)) {
                paths.push_back(std::move(path));
            }
        }
        return paths;
    }

    HidHandle Open(const std::wstring& path, HidAccess access) override {
        std::string node;
        if (!EncodeUtf8(path, &node)) {
            return FailOpen(HidOpenError::kOther);
        }
        // Only a hidraw node is opened at all: opening other files can have effects.
        struct stat before;
        if (::stat(node.c_str(), &before) != 0) {
            return FailOpen(OpenErrorFrom(errno));
        }
        if (!S_ISCHR(before.st_mode) || !IsHidrawDevice(before.st_rdev)) {
            return FailOpen(HidOpenError::kOther);
        }
        const int fd = ::open(node.c_str(), OpenFlags(access));
        if (fd < 0) {
            return FailOpen(OpenErrorFrom(errno));
        }
        auto open = std::make_shared<OpenNode>(fd, access, before.st_rdev, node);
        // The node may have been replaced between the check and the open. The device number
        // is not compared: an emulated node (umockdev) shows its real one only to stat.
        struct stat after;
        if (::fstat(fd, &after) != 0 || !S_ISCHR(after.st_mode)) {
            return FailOpen(HidOpenError::kGone);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        const HidHandle handle = nextHandle_++;
        handles_.emplace(handle, std::move(open));
        return handle;
    }

    HidOpenError LastOpenError() const override { return lastOpenError; }

    void Close(HidHandle handle) override {
        std::shared_ptr<OpenNode> closing;
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end()) {
            return;
        }
        closing = std::move(it->second);
        handles_.erase(it);
        // A node number is reused by the next device plugged in: forget what this one did.
        if (!HasHandleOn(closing->device)) {
            routes_.erase(closing->device);
        }
    }

    bool GetAttributes(HidHandle handle, HidAttributes* attributes) override {
        auto node = Find(handle);
        return node != nullptr && ReadDeviceInfo(node->fd, attributes);
    }

    // A device that numbers its reports is not one of ours: hidraw would take the report ID
    // 0 of our reports as absent and send byte 1 as the ID. Its lengths are not told, so it
    // is never admitted.
    bool GetCaps(HidHandle handle, HidCaps* caps) override {
        auto node = Find(handle);
        bool numbered = false;
        HidCaps found;
        if (node == nullptr || !ReadReportLengths(node->fd, &found, &numbered) || numbered) {
            return false;
        }
        *caps = found;
        return true;
    }

    bool PeekAttributes(const std::wstring& path, HidAttributes* attributes) override {
        dev_t device;
        return HidrawNodeAt(path, &device) && HidrawIds(device, attributes);
    }

    bool HasInterruptOutEndpoint(const std::wstring& path, bool* has) override {
        dev_t device;
        return HidrawNodeAt(path, &device) && HidrawInterruptOut(device, has);
    }

    bool GetPort(const std::wstring& path, std::string* port) override {
        dev_t device;
        return HidrawNodeAt(path, &device) && HidrawUsbPort(device, port);
    }

    bool GetPlugId(const std::wstring& path, std::string* id) override {
        dev_t device;
        return HidrawNodeAt(path, &device) && HidrawUsbDevnum(device, id);
    }

    std::vector<std::string> TakeNotices() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(notices_);
    }

    // The interface path names the device for every program (the hidraw node on Linux).
    std::wstring LockAnchor(const std::wstring& path) const override { return path; }

    bool GetSerialNumber(HidHandle handle, std::wstring* serial) override {
        auto node = Find(handle);
        if (node == nullptr) {
            return false;
        }
        std::string uniq;
        const Transfer asked = ReadUniq(node->fd, &uniq);
        // Kernels before 5.7 do not know the request; udev has the same string.
        if (asked == Transfer::kFailed ||
            (asked == Transfer::kUnsupported && !HidrawUniq(node->device, &uniq)) || uniq.empty()) {
            return false;
        }
        return DecodeUtf8(uniq, serial);
    }

    bool SetOutputReport(HidHandle handle, const std::uint8_t* report,
                         std::size_t length) override {
        auto node = Find(handle);
        if (node == nullptr) {
            return false;
        }
        const Transfer sent = OverControlPipe(*node, &Routes::outputByWrite, [&] {
            return SetReport(node->fd, ReportKind::kOutput, report, length);
        });
        if (sent != Transfer::kUnsupported) {
            return sent == Transfer::kDone;
        }
        // Whatever the read handles hold now came before this request: dropped, so that
        // the answer read next is this request's, from the first exchange after an open on.
        const std::vector<std::shared_ptr<OpenNode>> readers = ReadersOf(node->device);
        const Routes routes = RoutesOf(node->device);
        for (const auto& reader : readers) {
            bool late = false;
            reader->answers.CatchUp(!routes.answersUncounted, &late);
            RememberIf(late, node->device, &Routes::answersUncounted);
        }
        if (!WriteReport(node->fd, report, length)) {
            return false;
        }
        for (const auto& reader : readers) {
            reader->answers.Owe();
        }
        return true;
    }

    bool GetInputReport(HidHandle handle, std::uint8_t* report, std::size_t length) override {
        auto node = Find(handle);
        if (node == nullptr) {
            return false;
        }
        const Transfer got = OverControlPipe(*node, &Routes::inputByRead, [&] {
            return GetReport(node->fd, ReportKind::kInput, report, length);
        });
        if (got != Transfer::kUnsupported) {
            return got == Transfer::kDone;
        }
        if (node->access != HidAccess::kReadOverlapped) {
            return false;
        }
        bool late = false;
        bool timedOut = false;
        const bool taken = node->answers.Take(
            report, length, !RoutesOf(node->device).answersUncounted, &late, &timedOut);
        RememberIf(late, node->device, &Routes::answersUncounted);
        if (timedOut) {
            TellOnce(&noInputRequestTold_,
                     "no answer came on the interrupt pipe of " + node->path +
                         "; this kernel cannot ask a device for an input report over the "
                         "control pipe (HIDIOCGINPUT, Linux 5.11 and later), so a device that "
                         "answers only that way (GET_REPORT) is not listed");
        }
        return taken;
    }

    bool SetFeature(HidHandle handle, const std::uint8_t* report, std::size_t length) override {
        auto node = Find(handle);
        return node != nullptr &&
               SetReport(node->fd, ReportKind::kFeature, report, length) == Transfer::kDone;
    }

    bool GetFeature(HidHandle handle, std::uint8_t* report, std::size_t length) override {
        auto node = Find(handle);
        return node != nullptr &&
               GetReport(node->fd, ReportKind::kFeature, report, length) == Transfer::kDone;
    }

  private:
    std::shared_ptr<OpenNode> Find(HidHandle handle) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = handles_.find(handle);
        return it != handles_.end() ? it->second : nullptr;
    }

    // REQUIRES: mutex_ held.
    bool HasHandleOn(dev_t device) const {
        for (const auto& entry : handles_) {
            if (entry.second->device == device) {
                return true;
            }
        }
        return false;
    }

    Routes RoutesOf(dev_t device) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = routes_.find(device);
        return it != routes_.end() ? it->second : Routes();
    }

    // The request over the control pipe, unless the device's node refused it before;
    // kUnsupported: the interrupt pipe is to be taken.
    template <typename Request>
    Transfer OverControlPipe(const OpenNode& node, bool Routes::*interruptPipe, Request request) {
        if (RoutesOf(node.device).*interruptPipe) {
            return Transfer::kUnsupported;
        }
        const Transfer result = request();
        RememberIf(result == Transfer::kUnsupported, node.device, interruptPipe);
        return result;
    }

    void RememberIf(bool condition, dev_t device, bool Routes::*route) {
        if (condition) {
            std::lock_guard<std::mutex> lock(mutex_);
            routes_[device].*route = true;
        }
    }

    void TellOnce(bool* told, std::string notice) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!*told) {
            *told = true;
            notices_.push_back(std::move(notice));
        }
    }

    std::vector<std::shared_ptr<OpenNode>> ReadersOf(dev_t device) const {
        std::vector<std::shared_ptr<OpenNode>> readers;
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : handles_) {
            if (entry.second->device == device &&
                entry.second->access == HidAccess::kReadOverlapped) {
                readers.push_back(entry.second);
            }
        }
        return readers;
    }

    mutable std::mutex mutex_;
    std::map<HidHandle, std::shared_ptr<OpenNode>> handles_;
    std::map<dev_t, Routes> routes_;
    HidHandle nextHandle_ = 1;
    std::vector<std::string> notices_;
    bool noInputRequestTold_ = false;
};

}  // namespace

std::unique_ptr<HidBackend> CreateLinuxHidBackend() {
    return std::make_unique<LinuxHidBackend>();
}
