// UTF-8 to and from wide text, with 16-bit (Windows) and 32-bit (Linux) wchar_t alike.

#include "device/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Test, RoundTripsEveryPlane) {
    // A, e acute, euro sign, and U+1F600 outside the basic plane (a surrogate pair on Windows).
    const std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::wstring wide;
    ASSERT_TRUE(Utf8ToWide(utf8, &wide));
    EXPECT_EQ(wide.size(), sizeof(wchar_t) == 2 ? 5u : 4u);
    EXPECT_EQ(wide[1], L'\u00E9');
    EXPECT_EQ(WideToUtf8(wide), utf8);
}

TEST(Utf8Test, RefusesMalformedInput) {
    const char* const bad[] = {
        "\xC3",              // cut short
        "\xC3\x28",          // no continuation byte
        "\xC0\xAF",          // overlong slash
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xFF",              // never a lead byte
    };
    for (const char* text : bad) {
        std::wstring wide = L"kept";
        EXPECT_FALSE(Utf8ToWide(text, &wide)) << text;
        EXPECT_EQ(wide, L"kept");
    }
}

TEST(Utf8Test, UnpairedSurrogateBecomesReplacementCharacter) {
    const std::wstring wide = {L'a', static_cast<wchar_t>(0xD800), L'b'};
    EXPECT_EQ(WideToUtf8(wide),
              "a\xEF\xBF\xBD"
              "b");
}

}  // namespace
