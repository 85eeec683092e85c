#pragma once
// Whether a path the user gave names a listed interface, by the platform's rules.

#include <string>

// Windows: the same text without regard to ASCII case, as Windows compares device paths.
// Linux: besides the same text, any path (a udev symlink, another name) of the same device
// node, told by its device number.
bool NamesSameDevice(const std::wstring& given, const std::wstring& path);
