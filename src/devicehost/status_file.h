#pragma once
// Small text files in a device folder that tell other processes about the node (its path,
// its open handles). Written atomically (a temporary file renamed over the old one), so a
// reader never sees a partial file. Failures are ignored: the folder may be gone.

#include <filesystem>
#include <string>

void WriteStatusFile(const std::filesystem::path& file, const std::string& text);
void RemoveStatusFile(const std::filesystem::path& file);
