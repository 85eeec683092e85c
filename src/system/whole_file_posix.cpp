#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/whole_file.h"
#include "text/utf8.h"

namespace {

// umask can only be read by setting it; nothing else in the program creates files
// meanwhile (dumps are saved on the main thread).
mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// A hard link fails when the name exists, which makes it a move that never replaces. File
// systems without hard links fall back to a check and a rename.
SaveOutcome MoveWithoutReplacing(const std::string& from, const std::string& to) {
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return SaveOutcome::kSaved;
    }
    if (errno == EEXIST)
        return SaveOutcome::kExists;
    struct stat status;
    if (lstat(to.c_str(), &status) == 0)
        return SaveOutcome::kExists;
    return rename(from.c_str(), to.c_str()) == 0 ? SaveOutcome::kSaved : SaveOutcome::kFailed;
}

}  // namespace

SaveOutcome SaveWholeFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes,
                          bool replace, std::string* error) {
    const std::string target = WideToUtf8(path);
    std::string temporary = target + ".tarvo-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *error = std::strerror(errno);
        return SaveOutcome::kFailed;
    }
    // mkstemp makes the file 0600; a dump gets the mode any new file of the user gets.
    fchmod(fd, 0666 & ~CurrentUmask());
    const bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
    const int writeErrno = errno;
    if (close(fd) != 0 || !written) {
        *error = std::strerror(written ? errno : writeErrno);
        unlink(temporary.c_str());
        return SaveOutcome::kFailed;
    }
    SaveOutcome outcome = SaveOutcome::kSaved;
    struct stat existing;
    if (replace && stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        // Only a regular file is replaced: a device or a FIFO that took the name meanwhile
        // stays as it is.
        unlink(temporary.c_str());
        *error = "it is not a regular file";
        return SaveOutcome::kFailed;
    }
    if (replace) {
        outcome = rename(temporary.c_str(), target.c_str()) == 0 ? SaveOutcome::kSaved
                                                                 : SaveOutcome::kFailed;
    } else {
        outcome = MoveWithoutReplacing(temporary, target);
    }
    if (outcome == SaveOutcome::kFailed)
        *error = std::strerror(errno);
    if (outcome != SaveOutcome::kSaved)
        unlink(temporary.c_str());
    return outcome;
}

std::string WhyNotWritable(const std::wstring& path) {
    const std::string name = WideToUtf8(path);
    if (access(name.c_str(), F_OK) != 0 || access(name.c_str(), W_OK) == 0)
        return std::string();
    return "its permissions do not let this user change it";
}
