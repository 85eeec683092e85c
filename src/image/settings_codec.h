#pragma once
// The content of the settings file: the path as UTF-16 little-endian code units and one
// zero unit, with no byte-order mark. Explicit, so it is the same where wchar_t has 32 bits.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The path's code units and a zero unit: 2 x (UTF-16 length + 1) bytes. Where wchar_t has
// 32 bits, characters beyond U+FFFF become surrogate pairs (values past U+10FFFF become
// U+FFFD); other values, lone surrogates included, are written as they are.
std::vector<std::uint8_t> EncodeSettings(const std::wstring& path);

// The units up to the first zero unit or the end of the data; an odd last byte is one more
// unit with a zero high byte. Anything else is taken as it is, a byte-order mark included.
// Where wchar_t has 32 bits, surrogate pairs are joined and lone surrogates kept, so that
// EncodeSettings gives the same units back.
std::wstring DecodeSettings(const std::uint8_t* data, std::size_t size);
