#pragma once
// How far the collector has acknowledged a records file, kept in a small file beside it
// (RECORDS.sender) and replaced whole after each acknowledgement, so that a restart, a crash
// or a power cut sends again at most what was not yet acknowledged. The records file is named
// by its identity on the disk, and the bytes before the acknowledged offset by a checksum, so
// that a file replaced under the same name (or truncated) is read again from its start.

#include <cstdint>
#include <string>

#include "system/followed_file.h"

struct SendState {
    FileIdentity file;
    std::uint64_t size = 0;          // the file's size when the state was written
    std::uint64_t acknowledged = 0;  // bytes from the start, always up to a line end
    std::uint64_t tail = 0;          // TailChecksum of the bytes before acknowledged
};

// The bytes of the state file, and back; false for anything that is not one.
std::string SendStateText(const SendState& state);
bool ParseSendState(const std::string& text, SendState* state);

// FNV-1a over the last kTailBytes bytes before an offset (what tail covers).
constexpr std::size_t kTailBytes = 64;
std::uint64_t TailChecksum(const std::string& bytes);

// The state file and the lock file that go with a records file.
std::wstring SendStatePath(const std::wstring& recordsPath);
std::wstring SendLockPath(const std::wstring& recordsPath);

// The saved state; false when there is none or it cannot be read.
bool LoadSendState(const std::wstring& recordsPath, SendState* state);
// Replaces the state file whole. False with *error.
bool SaveSendState(const std::wstring& recordsPath, const SendState& state, std::string* error);
