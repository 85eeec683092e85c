#include "text/utf8.h"

#include <cstdint>

bool EncodeUtf8(const std::wstring& text, std::string* utf8) {
    std::string out;
    for (const wchar_t c : text) {
        const std::uint32_t u = static_cast<std::uint32_t>(c);
        if (u == 0 || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) {
            return false;
        }
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (u >> 18));
            out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    *utf8 = out;
    return true;
}

bool DecodeUtf8(const std::string& utf8, std::wstring* text) {
    std::wstring out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead < 0x80   ? 0
                          : lead < 0xC0 ? -1
                          : lead < 0xE0 ? 1
                          : lead < 0xF0 ? 2
                                        : 3;
        if (extra < 0 || lead > 0xF4 || i + extra >= utf8.size()) {
            return false;
        }
        std::uint32_t u = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            u = (u << 6) | (next & 0x3F);
        }
        static const std::uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
        if (u < kSmallest[extra] || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) {
            return false;
        }
        out += static_cast<wchar_t>(u);
        i += extra + 1;
    }
    *text = out;
    return true;
}
