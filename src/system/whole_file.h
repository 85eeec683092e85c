#pragma once
// Whole files: read at once, and written so that a file is either complete or not there
// (the bytes go to a new temporary file in the same folder, which is then moved into place).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The file's bytes; empty when it cannot be opened or read (missing, a folder, no access).
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file);

enum class SaveOutcome {
    kSaved,
    kExists,  // the file exists and replace was false; nothing changed
    kFailed,  // *error tells why; nothing changed at path
};

// The move into place refuses an existing file itself when replace is false, so a file that
// appears meanwhile is not overwritten either.
SaveOutcome SaveWholeFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes,
                          bool replace, std::string* error);

// Why this user may not change the file at path: its read-only attribute or the system's
// access rights. Empty when they may, or when the file is not there.
std::string WhyNotWritable(const std::wstring& path);
