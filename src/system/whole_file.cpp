/*
 * Reads a file in binary mode through a string stream, so line ends come back unchanged.
 */
#include "system/whole_file.h"

#include <fstream>
#include <sstream>
#include <system_error>

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file) {
    std::error_code error;
    // A folder can open as a stream on some platforms, so it is turned away first.
    if (std::filesystem::is_directory(file, error))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    // An empty file sets the fail bit on bytes, not the bad bit on in, and so gives an empty
    // string.
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return bytes.str();
}
