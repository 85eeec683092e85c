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

// The wide text the platform seams take, for a call through one. Not path::wstring(): on POSIX
// systems that converts through the C locale and throws on non-ASCII names.
inline std::wstring WideText(const std::filesystem::path& path) {
#ifdef _WIN32
    return path.wstring();
#else
    std::wstring wide;
    return DecodeUtf8(path.u8string(), &wide) ? wide : std::wstring();
#endif
}

// A path as records and messages show it: UTF-8 text.
inline std::string PathText(const std::filesystem::path& path) {
    return path.u8string();
}

// The path made whole (absolute, normalised); the path as given where that cannot be had.
inline std::filesystem::path WholePath(const std::filesystem::path& path) {
    std::error_code code;
    const std::filesystem::path absolute = std::filesystem::absolute(path, code);
    return code ? path : absolute.lexically_normal();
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
