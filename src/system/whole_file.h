#pragma once
// Writing a file so that it is either complete or not there: the bytes go to a new
// temporary file in the same folder, which is then moved into place.

#include <cstdint>
#include <string>
#include <vector>

enum class SaveOutcome {
    kSaved,
    kExists,  // the file exists and replace was false; nothing changed
    kFailed,  // *error tells why; nothing changed at path
};

// The move into place refuses an existing file itself when replace is false, so a file that
// appears meanwhile is not overwritten either.
SaveOutcome SaveWholeFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes,
                          bool replace, std::string* error);
