#pragma once
// UTF-8, as Linux names files and devices and as text leaves the command-line program, to
// and from the wide strings the rest of the program uses (UTF-16 where wchar_t has 16 bits,
// UTF-32 where it has 32).

#include <string>

// Strict: false for a zero or what is no Unicode scalar value (such text cannot name a
// file); the output is untouched then.
bool EncodeUtf8(const std::wstring& text, std::string* utf8);

// Strict: false for malformed, overlong or surrogate sequences; the output is untouched then.
bool DecodeUtf8(const std::string& utf8, std::wstring* text);

// For text shown to people: what is no Unicode scalar value becomes U+FFFD.
std::string WideToUtf8(const std::wstring& text);
