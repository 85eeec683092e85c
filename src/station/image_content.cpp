#include "station/image_content.h"

#include <algorithm>
#include <cctype>

namespace {

// Text this much printable or more is taken for text; raw images hold binary numbers,
// code and 0xFF padding, and random data is about 40% printable.
constexpr double kTextShare = 0.95;

bool IsHexDigit(std::uint8_t c) {
    return std::isxdigit(c) != 0;
}

bool IsTextByte(std::uint8_t c) {
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The first record begins after any leading white space.
std::size_t FirstRecord(const ImageBytes& bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && std::isspace(bytes[at]) != 0)
        ++at;
    return at;
}

// n hex digits from `at`.
bool HexDigitsAt(const ImageBytes& bytes, std::size_t at, std::size_t n) {
    return bytes.size() >= at + n &&
           std::all_of(bytes.begin() + at, bytes.begin() + at + n, IsHexDigit);
}

// A record format is text from its first byte on; a raw image that happens to begin with
// the same two or three characters does not stay printable for long.
bool BeginsAsText(const ImageBytes& bytes) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 256);
    return std::all_of(bytes.begin(), bytes.begin() + n, IsTextByte);
}

// ":LLAAAATT": byte count, address and record type.
bool IsIntelHex(const ImageBytes& bytes) {
    const std::size_t at = FirstRecord(bytes);
    return at < bytes.size() && bytes[at] == ':' && HexDigitsAt(bytes, at + 1, 8) &&
           BeginsAsText(bytes);
}

// "S0".."S9" and a hex byte count.
bool IsSRecord(const ImageBytes& bytes) {
    const std::size_t at = FirstRecord(bytes);
    return bytes.size() >= at + 2 && bytes[at] == 'S' && bytes[at + 1] >= '0' &&
           bytes[at + 1] <= '9' && HexDigitsAt(bytes, at + 2, 2) && BeginsAsText(bytes);
}

bool IsElf(const ImageBytes& bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' &&
           bytes[3] == 'F';
}

bool IsText(const ImageBytes& bytes) {
    if (bytes.empty() || std::find(bytes.begin(), bytes.end(), 0) != bytes.end())
        return false;
    const auto printable = std::count_if(bytes.begin(), bytes.end(), IsTextByte);
    return static_cast<double>(printable) >= kTextShare * static_cast<double>(bytes.size());
}

}  // namespace

std::string ForeignImageKind(const ImageBytes& bytes) {
    if (IsElf(bytes))
        return "an ELF executable";
    if (IsIntelHex(bytes))
        return "Intel HEX text";
    if (IsSRecord(bytes))
        return "Motorola S-record text";
    if (IsText(bytes))
        return "plain text";
    return "";
}
