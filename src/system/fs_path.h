#pragma once
// A std::filesystem path from the wide text the program keeps, through UTF-8 so that
// non-ASCII names come out right on every platform.

#include <filesystem>
#include <string>
#include <system_error>

#include "text/utf8.h"

inline std::filesystem::path FsPath(const std::wstring& path) {
    return std::filesystem::u8path(WideToUtf8(path));
}

// The path made whole (absolute, normalised), as a record read weeks later or a header read
// from a step away needs it; the path as given where that cannot be had.
inline std::wstring AbsolutePath(const std::wstring& path) {
    std::error_code code;
    const std::filesystem::path absolute = std::filesystem::absolute(FsPath(path), code);
    std::wstring whole;
    if (!code && DecodeUtf8(absolute.lexically_normal().u8string(), &whole))
        return whole;
    return path;
}
