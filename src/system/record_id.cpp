/*
 * Draws 16 random bytes, sets the version and variant bits of a UUID in them and writes them as
 * text.
 */
#include "system/record_id.h"

#include <cstdint>
#include <cstdio>
#include <random>

std::string NewRecordId() {
    unsigned char bytes[16];
    if (!SystemRandomBytes(bytes, sizeof bytes)) {
        // Never seen in practice; a seeded generator still makes collisions unlikely.
        std::random_device device;
        std::mt19937_64 generator((static_cast<std::uint64_t>(device()) << 32) ^ device());
        for (unsigned char& byte : bytes)
            byte = static_cast<unsigned char>(generator());
    }
    // Only the upper bits are replaced: 0xff in byte 6 becomes 0x4f.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before these bytes group the 32 digits as 8-4-4-4-12, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        text += hex;
    }
    return text;
}
