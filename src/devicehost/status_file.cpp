#include "devicehost/status_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

void WriteStatusFile(const std::filesystem::path& file, const std::string& text) {
    // One thread writes each file; the process ID keeps two hosts on one folder apart.
    const std::string temporary = file.string() + ".tmp" + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written || std::rename(temporary.c_str(), file.c_str()) != 0)
        unlink(temporary.c_str());
}

void RemoveStatusFile(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::remove(file, error);
}
