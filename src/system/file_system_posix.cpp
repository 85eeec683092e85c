// Files, current directory and time zone through POSIX calls. Paths are UTF-8 on disk.
// Without share modes, "no sharing" is an exclusive advisory lock (flock): two openers
// through this seam exclude each other, as on Windows; other programs are not held off.

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "system/file_system.h"
#include "system/posix_time_zone.h"
#include "text/utf8.h"

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochSeconds = 11644473600;
// Seconds from 1970 to the last whole second a file time can hold.
constexpr std::int64_t kMaxUnixSeconds =
    0x7FFFFFFFFFFFFFFF / kFileTimeUnitsPerSecond - kUnixEpochSeconds;
// Zone files are a few kilobytes; anything much larger is not one.
constexpr std::size_t kMaxZoneFileSize = 1 << 20;

// Owns a file descriptor and closes it. Move-only.
class ScopedFd {
  public:
    explicit ScopedFd(int fd) : fd_(fd) {}
    ~ScopedFd() { Reset(); }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    ScopedFd(ScopedFd&& other) noexcept : fd_(other.Release()) {}
    ScopedFd& operator=(ScopedFd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.Release();
        }
        return *this;
    }

    int Get() const { return fd_; }
    bool IsValid() const { return fd_ >= 0; }
    // Gives up ownership: the caller closes the descriptor.
    int Release() { return std::exchange(fd_, -1); }

  private:
    void Reset() {
        if (IsValid()) {
            close(fd_);
        }
        fd_ = -1;
    }

    int fd_;
};

// UTF-8 of a wide path, a backslash turned into a slash. False for a zero or a value that
// is no Unicode scalar (such a name cannot be on disk).
bool NativePath(const std::wstring& path, std::string* native) {
    std::wstring slashed = path;
    for (wchar_t& c : slashed) {
        if (c == L'\\') {
            c = L'/';
        }
    }
    return EncodeUtf8(slashed, native) && !native->empty();
}

// The file behind fd, opened without blocking (a FIFO must not hang the open), when it is
// a regular file and nobody holds a lock that excludes `lock` (LOCK_EX or LOCK_SH); then
// back to blocking reads and writes.
bool ClaimRegularFile(int fd, int lock) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flock(fd, lock | LOCK_NB) != 0) {
        return false;
    }
    const int flags = fcntl(fd, F_GETFL);
    return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int OpenClaimed(const std::wstring& path, int flags, int lock = LOCK_EX) {
    std::string native;
    if (!NativePath(path, &native)) {
        return -1;
    }
    ScopedFd fd(open(native.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (fd.Get() < 0 || !ClaimRegularFile(fd.Get(), lock)) {
        return -1;
    }
    return fd.Release();
}

class PosixReadableFile : public ReadableFile {
  public:
    explicit PosixReadableFile(int fd) : fd_(fd) {}

    bool Size(std::uint64_t* size) override {
        struct stat info;
        if (fstat(fd_.Get(), &info) != 0 || info.st_size < 0) {
            return false;
        }
        *size = static_cast<std::uint64_t>(info.st_size);
        return true;
    }

    bool LastWriteTime(std::uint64_t* utc) override {
        struct stat info;
        if (fstat(fd_.Get(), &info) != 0) {
            return false;
        }
        const std::int64_t seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
        // Times before 1601 or past the file time's range have no file time.
        if (seconds < -kUnixEpochSeconds || seconds >= kMaxUnixSeconds) {
            return false;
        }
        *utc = static_cast<std::uint64_t>((seconds + kUnixEpochSeconds) * kFileTimeUnitsPerSecond +
                                          info.st_mtim.tv_nsec / 100);
        return true;
    }

    bool Read(std::uint8_t* buffer, std::size_t length) override {
        while (length > 0) {
            const ssize_t got = read(fd_.Get(), buffer, length);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            buffer += got;
            length -= static_cast<std::size_t>(got);
        }
        return true;
    }

  private:
    ScopedFd fd_;
};

class PosixWritableFile : public WritableFile {
  public:
    explicit PosixWritableFile(int fd) : fd_(fd) {}

    bool Write(const std::uint8_t* data, std::size_t length) override {
        while (length > 0) {
            const ssize_t done = write(fd_.Get(), data, length);
            if (done < 0 && errno == EINTR) {
                continue;
            }
            if (done <= 0) {
                return false;
            }
            data += done;
            length -= static_cast<std::size_t>(done);
        }
        return true;
    }

  private:
    ScopedFd fd_;
};

bool ReadSmallFile(const std::string& path, std::string* contents) {
    ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info;
    if (fd.Get() < 0 || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) > kMaxZoneFileSize) {
        return false;
    }
    std::string data(static_cast<std::size_t>(info.st_size), '\0');
    PosixReadableFile file(fd.Release());
    if (!data.empty() && !file.Read(reinterpret_cast<std::uint8_t*>(&data[0]), data.size())) {
        return false;
    }
    *contents = data;
    return true;
}

enum class ZoneFile { kMissing, kUsable, kUnusable };

ZoneFile ZoneFromFile(const std::string& path, TimeZoneRules* zone) {
    std::string contents;
    if (!ReadSmallFile(path, &contents)) {
        return ZoneFile::kMissing;
    }
    std::string rule;
    return TzifFooter(contents, &rule) && ParsePosixTimeZone(rule, zone) ? ZoneFile::kUsable
                                                                         : ZoneFile::kUnusable;
}

// As the C library reads TZ: unset means /etc/localtime; empty means UTC; otherwise
// (without a leading colon) a zone file, absolute or under TZDIR, else a rule, else UTC.
// A zone file whose rule cannot be read leaves the zone unknown.
bool PosixCurrentTimeZone(TimeZoneRules* zone) {
    const char* tz = std::getenv("TZ");
    if (tz == nullptr) {
        const ZoneFile local = ZoneFromFile("/etc/localtime", zone);
        if (local == ZoneFile::kMissing) {
            *zone = TimeZoneRules();
        }
        return local != ZoneFile::kUnusable;
    }
    std::string name = tz;
    if (!name.empty() && name[0] == ':') {
        name.erase(0, 1);
    }
    if (name.empty()) {
        *zone = TimeZoneRules();
        return true;
    }
    const char* tzdir = std::getenv("TZDIR");
    const std::string path =
        name[0] == '/' ? name
                       : std::string(tzdir != nullptr ? tzdir : "/usr/share/zoneinfo") + "/" + name;
    const ZoneFile fromFile = ZoneFromFile(path, zone);
    if (fromFile != ZoneFile::kMissing) {
        return fromFile == ZoneFile::kUsable;
    }
    if (!ParsePosixTimeZone(name, zone)) {
        *zone = TimeZoneRules();
    }
    return true;
}

class PosixFileSystem : public FileSystem {
  public:
    std::unique_ptr<ReadableFile> OpenForReading(const std::wstring& path) override {
        const int fd = OpenClaimed(path, O_RDONLY);
        return fd < 0 ? nullptr : std::make_unique<PosixReadableFile>(fd);
    }

    std::unique_ptr<ReadableFile> OpenForSharedReading(const std::wstring& path) override {
        const int fd = OpenClaimed(path, O_RDONLY, LOCK_SH);
        return fd < 0 ? nullptr : std::make_unique<PosixReadableFile>(fd);
    }

    std::unique_ptr<WritableFile> CreateForWriting(const std::wstring& path) override {
        // Truncated only once the lock is held, so a file held open elsewhere stays whole.
        ScopedFd fd(OpenClaimed(path, O_WRONLY | O_CREAT));
        if (fd.Get() < 0 || ftruncate(fd.Get(), 0) != 0) {
            return nullptr;
        }
        return std::make_unique<PosixWritableFile>(fd.Release());
    }

    bool CurrentDirectory(std::wstring* directory) override {
        char buffer[PATH_MAX];
        std::wstring path;
        if (getcwd(buffer, sizeof buffer) == nullptr || !DecodeUtf8(buffer, &path)) {
            return false;
        }
        std::size_t units = 1;  // the terminating zero
        for (const wchar_t c : path) {
            units += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
        }
        if (units > kCurrentDirectoryCapacity) {
            return false;
        }
        *directory = path;
        return true;
    }

    bool CurrentTimeZone(TimeZoneRules* zone) override { return PosixCurrentTimeZone(zone); }
};

}  // namespace

FileSystem& PlatformFileSystem() {
    static PosixFileSystem fileSystem;
    return fileSystem;
}
