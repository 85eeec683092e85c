/*
 * Serves a simulated device's memory straight from its file. Nothing is kept between calls, so a
 * Read sees what another program last wrote.
 */
#include "sim/sim_memory_store.h"

#include <algorithm>
#include <fstream>
#include <vector>

SimMemoryFile::SimMemoryFile(std::filesystem::path file, std::size_t size)
    : file_(std::move(file)), size_(size) {}

bool SimMemoryFile::Read(std::size_t address, std::uint8_t* out, std::size_t count) {
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> bytes(count, static_cast<char>(0xFF));
    in.seekg(static_cast<std::streamoff>(address));
    std::size_t got = 0;
    if (in) {
        in.read(bytes.data(), static_cast<std::streamsize>(count));
        got = static_cast<std::size_t>(in.gcount());
    }
    // A short read is no error: 16 bytes at address 90 of a 100-byte file give 10 from the file
    // and 6 of 0xFF.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(),
              static_cast<char>(0xFF));
    std::copy(bytes.begin(), bytes.end(), out);
    return true;
}

bool SimMemoryFile::Write(std::size_t address, const std::uint8_t* bytes, std::size_t count) {
    // Opening for in and out keeps the contents and fails when the file does not exist, so a write
    // cannot bring back a removed one.
    std::fstream file(file_, std::ios::binary | std::ios::in | std::ios::out);
    if (!file)
        return false;
    file.seekg(0, std::ios::end);
    // tellg gives -1 on failure, which would become a huge size without the max.
    const auto length = static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0));
    if (length < size_) {
        // A short file (an image copied in) becomes whole memory with its bytes at the start.
        const std::vector<char> blank(size_ - length, static_cast<char>(0xFF));
        file.seekp(static_cast<std::streamoff>(length));
        file.write(blank.data(), static_cast<std::streamsize>(blank.size()));
    }
    file.seekp(static_cast<std::streamoff>(address));
    file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    file.close();
    // Tested after close, because buffered bytes may fail to reach the file only then.
    return !file.fail();
}
