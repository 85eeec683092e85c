/*
 * Converts between UTF-8 and wide strings one code point at a time: NextCodePoint feeds AppendUtf8
 * in one direction, the loop in DecodeUtf8 feeds AppendWide in the other. The two encoders differ
 * in what they do with a code they cannot accept: EncodeUtf8 gives up, WideToUtf8 puts in a
 * replacement. The strict functions build a local string and assign it only at the end, which
 * keeps the caller's output unchanged on failure.
 */
#include "text/utf8.h"

#include <cstdint>

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

bool IsSurrogate(std::uint32_t code) {
    return code >= 0xD800 && code <= 0xDFFF;
}

void AppendWide(std::uint32_t code, std::wstring* out) {
    if (sizeof(wchar_t) == 2 && code >= 0x10000) {
        // For U+1F600 this leaves 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten,
        // 0x200, give 0xDE00.
        code -= 0x10000;
        out->push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
        out->push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
        return;
    }
    out->push_back(static_cast<wchar_t>(code));
}

void AppendUtf8(std::uint32_t code, std::string* out) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        // U+20AC becomes E2 82 AC: 4 bits in the lead byte, then 6 in each of the next two.
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The code point at text[*i], a surrogate pair joined where wchar_t has 16 bits; moves *i
// past it. An unpaired surrogate comes back as itself.
std::uint32_t NextCodePoint(const std::wstring& text, std::size_t* i) {
    std::uint32_t code = static_cast<std::uint32_t>(text[*i]);
    ++*i;
    if (sizeof(wchar_t) == 2) {
        code &= 0xFFFF;
        // A high surrogate at the end or before anything but a low one is returned alone, and the
        // unit after it is read by itself next time.
        if (code >= 0xD800 && code <= 0xDBFF && *i < text.size()) {
            const std::uint32_t low = static_cast<std::uint32_t>(text[*i]) & 0xFFFF;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++*i;
            }
        }
    }
    return code;
}

}  // namespace

bool EncodeUtf8(const std::wstring& text, std::string* utf8) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t code = NextCodePoint(text, &i);
        if (code == 0 || IsSurrogate(code) || code > 0x10FFFF) {
            return false;
        }
        AppendUtf8(code, &out);
    }
    *utf8 = out;
    return true;
}

std::string WideToUtf8(const std::wstring& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = NextCodePoint(text, &i);
        // A zero passes through here, while EncodeUtf8 refuses it.
        if (IsSurrogate(code) || code > 0x10FFFF) {
            code = kReplacement;
        }
        AppendUtf8(code, &out);
    }
    return out;
}

bool DecodeUtf8(const std::string& utf8, std::wstring* text) {
    std::wstring out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The number of bytes that follow the lead; -1 marks 0x80 to 0xBF, which can only continue
        // a sequence.
        const int extra = lead < 0x80   ? 0
                          : lead < 0xC0 ? -1
                          : lead < 0xE0 ? 1
                          : lead < 0xF0 ? 2
                                        : 3;
        if (extra < 0 || lead > 0xF4 || i + extra >= utf8.size()) {
            return false;
        }
        // The mask keeps the lead's payload: 0x1F, 0x0F or 0x07 for one, two or three following
        // bytes.
        std::uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        static const std::uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
        // Catches what is well formed but not allowed: C0 80 decodes to 0, below the 0x80 that two
        // bytes must reach, and F4 90 80 80 gives 0x110000.
        if (code < kSmallest[extra] || IsSurrogate(code) || code > 0x10FFFF) {
            return false;
        }
        AppendWide(code, &out);
        i += extra + 1;
    }
    *text = out;
    return true;
}
