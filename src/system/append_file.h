#pragma once
// A regular file that only ever grows by whole lines, each on the disk before AppendLine
// returns: the station's records survive a power cut once shown. Several programs may append
// to one file (two stations, a second tarvo-cli): each append holds an exclusive lock of the
// file (flock; Windows: LockFileEx), so a line is never written into another's.

#include <cstdint>
#include <string>

class AppendFile {
  public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens path for appending, creating it (for everyone to read and write, less the
    // process's umask) when missing; an existing file is kept as it is, whatever it holds.
    // Only a regular file is taken: a folder, a device, a pipe or a FIFO is refused (and a
    // FIFO without a reader does not block). False with a one-line *error.
    bool Open(const std::wstring& path, std::string* error);
    // Under the file's lock: a line break first when the file's last line is unfinished (a
    // write cut short by a full disk, here or in another program), then line and '\n' in one
    // write, then flushed to the disk. False with *error when the line could not be written
    // whole; the next append still starts on a line of its own.
    // REQUIRES: Open succeeded.
    bool AppendLine(const std::string& line, std::string* error);

  private:
    std::intptr_t handle_ = -1;
};
