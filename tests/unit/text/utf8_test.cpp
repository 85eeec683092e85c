// UTF-8 both ways: every length of sequence, and what is not text refused. Where wchar_t has
// 16 bits (Windows) a character beyond U+FFFF is a surrogate pair.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/utf8.h"

namespace {

struct TextCase {
    std::wstring text;
    std::string utf8;
};

TEST(Utf8, EncodesAndDecodesEverySequenceLength) {
    const TextCase cases[] = {
        {L"", ""},
        {L"/dev/hidraw3", "/dev/hidraw3"},
        {L"\u00e9", "\xC3\xA9"},
        {L"\u20ac", "\xE2\x82\xAC"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},
        {L"\u007f\u0080\u07ff\u0800\uffff\U00010000\U0010FFFF",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    };
    for (const TextCase& c : cases) {
        std::string utf8 = "before";
        ASSERT_TRUE(EncodeUtf8(c.text, &utf8));
        EXPECT_EQ(utf8, c.utf8);
        std::wstring text = L"before";
        ASSERT_TRUE(DecodeUtf8(c.utf8, &text));
        EXPECT_EQ(text, c.text);
    }
}

TEST(Utf8, RefusesWhatIsNoUnicodeScalar) {
    for (const std::wstring& text :
         {std::wstring(L"a\0b", 3), std::wstring(1, static_cast<wchar_t>(0xD800)),
          std::wstring(1, static_cast<wchar_t>(0xDFFF)),
          std::wstring(1, static_cast<wchar_t>(0x110000))}) {
        std::string utf8 = "unchanged";
        EXPECT_FALSE(EncodeUtf8(text, &utf8));
        EXPECT_EQ(utf8, "unchanged");
    }
    for (const char* utf8 : {"\x80", "\xC3", "\xE2\x82", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                             "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "a\xC3(", "\xFF"}) {
        std::wstring text = L"unchanged";
        EXPECT_FALSE(DecodeUtf8(utf8, &text)) << utf8;
        EXPECT_EQ(text, L"unchanged");
    }
}

TEST(Utf8, CharacterBeyondTheBasicPlaneTakesOneOrTwoWideUnits) {
    std::wstring text;
    ASSERT_TRUE(DecodeUtf8("\xF0\x9F\x98\x80", &text));
    ASSERT_EQ(text.size(), sizeof(wchar_t) == 2 ? 2u : 1u);
    if (sizeof(wchar_t) == 2) {
        EXPECT_EQ(static_cast<std::uint32_t>(text[0]), 0xD83Du);
        EXPECT_EQ(static_cast<std::uint32_t>(text[1]), 0xDE00u);
    }
}

TEST(Utf8, ShownTextReplacesWhatIsNoUnicodeScalar) {
    const std::wstring text = {L'a', static_cast<wchar_t>(0xD800), L'b'};
    EXPECT_EQ(WideToUtf8(text),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(WideToUtf8(L"\u00e9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
}

}  // namespace
