/*
 * Makes wide text of UTF-8 whatever the bytes: the string is decoded whole, and only when that
 * fails is it walked piece by piece.
 */
#include "stationui/shown_text.h"

#include "text/utf8.h"

std::wstring ShownText(const std::string& utf8) {
    std::wstring text;
    if (DecodeUtf8(utf8, &text))
        return text;
    text.clear();
    // Character by character: each sequence that decodes stays, each other byte is replaced.
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        std::wstring one;
        if (i + length <= utf8.size() && DecodeUtf8(utf8.substr(i, length), &one)) {
            text += one;
            i += length;
        } else {
            text += L'\uFFFD';
            // Only one byte is skipped: after a cut-off sequence such as E2 41, the 'A' is still
            // kept.
            ++i;
        }
    }
    return text;
}
