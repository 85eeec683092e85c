#pragma once
// A std::filesystem path from the wide text the program keeps, through UTF-8 so that
// non-ASCII names come out right on every platform.

#include <filesystem>
#include <string>

#include "text/utf8.h"

inline std::filesystem::path FsPath(const std::wstring& path) {
    return std::filesystem::u8path(WideToUtf8(path));
}
