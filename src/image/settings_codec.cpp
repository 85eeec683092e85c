#include "image/settings_codec.h"

namespace {

constexpr bool kWideCharIsUtf16 = sizeof(wchar_t) == 2;

bool IsHighSurrogate(std::uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(std::uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void PutUnit(std::uint32_t unit, std::vector<std::uint8_t>* bytes) {
    bytes->push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes->push_back(static_cast<std::uint8_t>(unit >> 8));
}

}  // namespace

std::vector<std::uint8_t> EncodeSettings(const std::wstring& path) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 * (path.size() + 1));
    for (const wchar_t c : path) {
        std::uint32_t value = static_cast<std::uint32_t>(c);
        if (kWideCharIsUtf16 || value <= 0xFFFF) {
            PutUnit(value & 0xFFFF, &bytes);
            continue;
        }
        if (value > 0x10FFFF) {
            PutUnit(0xFFFD, &bytes);
            continue;
        }
        value -= 0x10000;
        PutUnit(0xD800 | (value >> 10), &bytes);
        PutUnit(0xDC00 | (value & 0x3FF), &bytes);
    }
    PutUnit(0, &bytes);
    return bytes;
}

std::wstring DecodeSettings(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint32_t> units;
    for (std::size_t i = 0; i < size; i += 2) {
        const std::uint32_t high = i + 1 < size ? data[i + 1] : 0;
        const std::uint32_t unit = data[i] | (high << 8);
        if (unit == 0) {
            break;
        }
        units.push_back(unit);
    }
    std::wstring path;
    path.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t unit = units[i];
        if (!kWideCharIsUtf16 && IsHighSurrogate(unit) && i + 1 < units.size() &&
            IsLowSurrogate(units[i + 1])) {
            path +=
                static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            path += static_cast<wchar_t>(unit);
        }
    }
    return path;
}
