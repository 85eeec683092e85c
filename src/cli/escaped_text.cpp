#include "cli/escaped_text.h"

#include <cstdio>

std::string ControlsEscaped(const std::string& utf8) {
    std::string shown;
    shown.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        char escape[8];
        if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else if (byte == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // U+0080 to U+009F: encoded as C2 80 to C2 9F.
            std::snprintf(escape, sizeof escape, "\\u%04x",
                          static_cast<unsigned char>(utf8[i + 1]));
            shown += escape;
            ++i;
        } else {
            shown += utf8[i];
        }
    }
    return shown;
}
