#pragma once
// UTF-8, as Linux names files and devices, to and from the wide strings the rest of the
// program uses. Strict both ways: what cannot be a Unicode scalar value is refused.

#include <string>

// False for a zero or a value that is no Unicode scalar (such text cannot name a file).
bool EncodeUtf8(const std::wstring& text, std::string* utf8);

// False for malformed, overlong or surrogate sequences.
bool DecodeUtf8(const std::string& utf8, std::wstring* text);
