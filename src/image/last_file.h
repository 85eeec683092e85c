#pragma once
// The one setting kept between runs: the path of the image file last chosen, in
// "zelfw.cfg" in the current directory at start-up. The dialog keeps the two texts as
// m_strConfigPath and m_strFilePath and passes them here.

#include <cstddef>
#include <string>

#include "system/file_system.h"

// Appended to the current directory as it is, so a drive's root gives a doubled separator.
constexpr wchar_t kSettingsFileSuffix[] = L"\\zelfw.cfg";
// Only this much of a settings file is read: more than the longest path the platform
// takes (32767 units) and its zero unit.
constexpr std::size_t kMaxSettingsBytes = 65536;

// Once, at start-up: *configPath becomes the current directory followed by
// kSettingsFileSuffix, or empty when the current directory does not fit in the platform's
// 256 characters (no settings file then, rather than one at a cut path). When that file
// can be opened and read, *filePath becomes the path it holds; otherwise it keeps its
// value.
void LoadLastFile(FileSystem& fileSystem, std::wstring* configPath, std::wstring* filePath);

// Writes filePath to the settings file configPath, creating or replacing it. Does nothing
// when configPath is empty or the file cannot be created.
void SaveLastFile(FileSystem& fileSystem, const std::wstring& configPath,
                  const std::wstring& filePath);
