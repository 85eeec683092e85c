#include "image/settings_codec.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::wstring Decode(const Bytes& bytes) {
    return DecodeSettings(bytes.data(), bytes.size());
}

TEST(SettingsCodec, WritesUtf16LittleEndianUnitsAndOneZeroUnit) {
    EXPECT_EQ(EncodeSettings(L"D:\\x.rom"),
              (Bytes{0x44, 0x00, 0x3A, 0x00, 0x5C, 0x00, 0x78, 0x00, 0x2E, 0x00, 0x72, 0x00, 0x6F,
                     0x00, 0x6D, 0x00, 0x00, 0x00}));
    EXPECT_EQ(EncodeSettings(L""), (Bytes{0x00, 0x00}));
}

// Characters outside Latin-1 and outside the Basic Multilingual Plane give the same bytes
// and the same text back whether wchar_t has 16 or 32 bits.
TEST(SettingsCodec, RoundTripsPathsBeyondLatin1AndTheBasicPlane) {
    const std::wstring path = L"C:\\M\u00fcller\\\u65e5\u672c\\\U0001F600.rom";
    const Bytes bytes = {0x43, 0x00, 0x3A, 0x00, 0x5C, 0x00, 0x4D, 0x00, 0xFC, 0x00,
                         0x6C, 0x00, 0x6C, 0x00, 0x65, 0x00, 0x72, 0x00, 0x5C, 0x00,
                         0xE5, 0x65, 0x2C, 0x67, 0x5C, 0x00, 0x3D, 0xD8, 0x00, 0xDE,
                         0x2E, 0x00, 0x72, 0x00, 0x6F, 0x00, 0x6D, 0x00, 0x00, 0x00};
    EXPECT_EQ(EncodeSettings(path), bytes);
    EXPECT_EQ(Decode(bytes), path);
}

TEST(SettingsCodec, ReadsUpToTheFirstZeroUnit) {
    struct DecodeCase {
        const char* name;
        Bytes bytes;
        std::wstring path;
    };
    const DecodeCase cases[] = {
        {"empty file", {}, L""},
        {"only the zero unit", {0x00, 0x00}, L""},
        {"no zero unit", {0x44, 0x00, 0x3A, 0x00}, L"D:"},
        {"content after the zero unit", {0x44, 0x00, 0x00, 0x00, 0x45, 0x00, 0x00, 0x00}, L"D"},
        {"zero low byte is no end", {0x00, 0x4E, 0x41, 0x00}, L"\u4E00A"},
        {"odd length", {0x44, 0x00, 0x3A}, L"D:"},
        {"odd length, last byte zero", {0x44, 0x00, 0x00}, L"D"},
        {"byte-order mark stays", {0xFF, 0xFE, 0x44, 0x00, 0x00, 0x00}, L"\uFEFFD"},
        {"swapped mark stays", {0xFE, 0xFF, 0x00, 0x44}, L"\uFFFE\u4400"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.bytes), c.path);
    }
}

TEST(SettingsCodec, KeepsLoneSurrogatesUnitForUnit) {
    const Bytes lone = {0x3D, 0xD8, 0x41, 0x00, 0x00, 0xDE, 0x00, 0x00};  // D83D 'A' DE00
    const std::wstring path = Decode(lone);
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(static_cast<std::uint32_t>(path[0]), 0xD83Du);
    EXPECT_EQ(EncodeSettings(path), lone);
}

}  // namespace
