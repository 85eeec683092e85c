// Linux: open-file-description record locks, which the kernel drops when the last descriptor
// of the open file goes, so a program that dies frees the device at once. They belong to the
// open file, not to the process, so two locks in one program exclude each other as two
// programs do; the program's own threads meet in the in-process part first. One byte of the
// anchor per lock:
//   0  the exchange lock (a request and its answer)
//   1  the gate: a program that waits for the exchange lock holds it, so the holder's next
//      exchange queues behind the waiter instead of taking the lock again at once
//   2  the run hold
// The anchor is the hidraw node itself (or a plain file standing for a device) where it can be
// opened for writing and locked; otherwise (a node this user can only read, a simulated
// device's folder) a lock file in the fallback folder keyed by the node's device number, or
// by the folder's device and inode.

#include "device/cross_process_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "text/utf8.h"

namespace {

constexpr off_t kExchangeByte = 0;
constexpr off_t kGateByte = 1;
constexpr off_t kRunByte = 2;

// Waiting polls: a record lock has no timed wait. Short at first, since an exchange takes
// about a millisecond.
constexpr auto kFirstPoll = std::chrono::microseconds(20);
constexpr auto kLongestPoll = std::chrono::microseconds(500);

bool SetRecordLock(int fd, off_t byte, short type, off_t length = 1) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = length;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool IsBusy(int error) {
    return error == EAGAIN || error == EACCES;
}

std::string Describe(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// O_NOFOLLOW and no O_CREAT on an existing file: the folder may be world-writable, and a
// file there may belong to another user (whose file a sticky folder lets nobody re-create).
int OpenLockFile(const std::string& path, std::string* why) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL, 0666);
            if (fd >= 0) {
                // Every user's programs must be able to lock it, whatever the umask.
                ::fchmod(fd, 0666);
            } else if (errno == EEXIST) {
                continue;  // another program made it meanwhile
            }
        }
        if (fd < 0) {
            *why = Describe("cannot open the lock file " + path, errno);
            return -1;
        }
        struct stat status;
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            *why = "the lock file " + path + " is not a plain file";
            return -1;
        }
        return fd;
    }
    *why = "cannot create the lock file " + path;
    return -1;
}

std::string LockFileName(const struct stat& status) {
    if (S_ISCHR(status.st_mode)) {
        return "tarvo-hidraw-" + std::to_string(major(status.st_rdev)) + "-" +
               std::to_string(minor(status.st_rdev)) + ".lock";
    }
    return "tarvo-" + std::to_string(static_cast<unsigned long long>(status.st_dev)) + "-" +
           std::to_string(static_cast<unsigned long long>(status.st_ino)) + ".lock";
}

// The anchor opened for writing (a write lock needs it) when it takes a record lock; else -1.
int OpenLockableAnchor(const std::string& anchor) {
    const int fd = ::open(anchor.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kExchangeByte;
    probe.l_len = 3;
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

struct CrossProcessLock::Platform {
    std::wstring anchor;
    std::string fallbackFolder;
    std::mutex openMutex;
    bool opened = false;
    int fd = -1;        // -1 after opening: the device cannot be locked
    std::string error;  // why not

    ~Platform() {
        if (fd >= 0)
            ::close(fd);
    }

    // The descriptor to lock, opened on first use; -1 when there is none.
    int Descriptor() {
        std::lock_guard<std::mutex> guard(openMutex);
        if (!opened) {
            opened = true;
            fd = Open(&error);
        }
        return fd;
    }

    int Open(std::string* why) const {
        std::string path;
        if (!EncodeUtf8(anchor, &path)) {
            *why = "the device path is no file name";
            return -1;
        }
        struct stat status;
        if (::stat(path.c_str(), &status) != 0) {
            *why = Describe("cannot lock " + path, errno);
            return -1;
        }
        if (S_ISCHR(status.st_mode) || S_ISREG(status.st_mode)) {
            const int fd = OpenLockableAnchor(path);
            if (fd >= 0)
                return fd;
        }
        return OpenLockFile(fallbackFolder + "/" + LockFileName(status), why);
    }

    // Polls for the lock until deadline.
    bool Acquire(off_t byte, std::chrono::steady_clock::time_point deadline) const {
        auto pause = kFirstPoll;
        for (;;) {
            if (SetRecordLock(fd, byte, F_WRLCK))
                return true;
            if (!IsBusy(errno))
                return false;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min<std::chrono::microseconds>(pause * 2, kLongestPoll);
        }
    }
};

CrossProcessLock::CrossProcessLock(std::wstring anchor, std::string fallbackFolder)
    : platform_(new Platform) {
    platform_->anchor = std::move(anchor);
    platform_->fallbackFolder = std::move(fallbackFolder);
    if (platform_->anchor.empty())
        platform_->opened = true;
}

CrossProcessLock::~CrossProcessLock() = default;

bool CrossProcessLock::LockExchange(std::chrono::steady_clock::time_point deadline) {
    const int fd = platform_->Descriptor();
    if (fd < 0)
        return true;
    // Uncontended: the exchange lock and the gate in one call (nobody waits), the gate let
    // go at once.
    static_assert(kGateByte == kExchangeByte + 1, "one range");
    if (SetRecordLock(fd, kExchangeByte, F_WRLCK, 2)) {
        SetRecordLock(fd, kGateByte, F_UNLCK);
        return true;
    }
    if (!platform_->Acquire(kGateByte, deadline))
        return false;
    const bool locked = platform_->Acquire(kExchangeByte, deadline);
    SetRecordLock(fd, kGateByte, F_UNLCK);
    return locked;
}

void CrossProcessLock::UnlockExchange() {
    if (platform_->fd >= 0)
        SetRecordLock(platform_->fd, kExchangeByte, F_UNLCK);
}

RunHoldOutcome CrossProcessLock::TryHoldRun(std::string* why) {
    if (platform_->anchor.empty())
        return RunHoldOutcome::kHeld;
    const int fd = platform_->Descriptor();
    if (fd < 0) {
        *why = platform_->error;
        return RunHoldOutcome::kFailed;
    }
    if (SetRecordLock(fd, kRunByte, F_WRLCK))
        return RunHoldOutcome::kHeld;
    if (IsBusy(errno))
        return RunHoldOutcome::kInUse;
    *why = Describe("cannot lock the device", errno);
    return RunHoldOutcome::kFailed;
}

void CrossProcessLock::ReleaseRun() {
    if (platform_->fd >= 0)
        SetRecordLock(platform_->fd, kRunByte, F_UNLCK);
}

std::string CrossProcessLock::Note() const {
    return std::string();
}

std::string CrossProcessLock::DefaultFallbackFolder() {
    struct stat status;
    if (::stat("/run/lock", &status) == 0 && S_ISDIR(status.st_mode))
        return "/run/lock";
    return "/tmp";
}
