#include "station/send_state.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "system/fs_path.h"
#include "system/whole_file.h"

namespace {

constexpr const char* kFirstLine =
    "# How far the collector acknowledged the records file beside this one; written by its "
    "sender.\n";

bool ParseNumber(const std::string& text, bool hex, std::uint64_t* value) {
    if (text.empty() || text.size() > 20)
        return false;
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        if (!(digit || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))))
            return false;
    }
    *value = std::stoull(text, nullptr, hex ? 16 : 10);
    return true;
}

}  // namespace

std::string SendStateText(const SendState& state) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "file = %llx:%llx\nsize = %llu\nacknowledged = %llu\ntail = %016llx\n",
                  static_cast<unsigned long long>(state.file.volume),
                  static_cast<unsigned long long>(state.file.index),
                  static_cast<unsigned long long>(state.size),
                  static_cast<unsigned long long>(state.acknowledged),
                  static_cast<unsigned long long>(state.tail));
    return kFirstLine + std::string(text);
}

bool ParseSendState(const std::string& text, SendState* state) {
    std::istringstream lines(text);
    std::string line;
    int found = 0;
    SendState read;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto equals = line.find(" = ");
        if (equals == std::string::npos)
            return false;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 3);
        bool ok = false;
        if (key == "file") {
            const auto colon = value.find(':');
            ok = colon != std::string::npos &&
                 ParseNumber(value.substr(0, colon), true, &read.file.volume) &&
                 ParseNumber(value.substr(colon + 1), true, &read.file.index);
        } else if (key == "size") {
            ok = ParseNumber(value, false, &read.size);
        } else if (key == "acknowledged") {
            ok = ParseNumber(value, false, &read.acknowledged);
        } else if (key == "tail") {
            ok = ParseNumber(value, true, &read.tail);
        }
        if (!ok)
            return false;
        ++found;
    }
    if (found != 4 || read.acknowledged > read.size)
        return false;
    *state = read;
    return true;
}

std::uint64_t TailChecksum(const std::string& bytes) {
    std::uint64_t hash = 1469598103934665603ULL;
    const std::size_t start = bytes.size() > kTailBytes ? bytes.size() - kTailBytes : 0;
    for (std::size_t i = start; i < bytes.size(); ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::wstring SendStatePath(const std::wstring& recordsPath) {
    return recordsPath + L".sender";
}

std::wstring SendLockPath(const std::wstring& recordsPath) {
    return recordsPath + L".sender.lock";
}

bool LoadSendState(const std::wstring& recordsPath, SendState* state) {
    const std::optional<std::string> bytes = ReadWholeFile(FsPath(SendStatePath(recordsPath)));
    return bytes && ParseSendState(*bytes, state);
}

bool SaveSendState(const std::wstring& recordsPath, const SendState& state, std::string* error) {
    const std::string text = SendStateText(state);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return SaveWholeFile(SendStatePath(recordsPath), bytes, true, error) == SaveOutcome::kSaved;
}
