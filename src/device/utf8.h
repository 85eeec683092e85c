#pragma once
// UTF-8 to and from the platform's wide text (UTF-16 where wchar_t has 16 bits, UTF-32
// where it has 32): command lines, configuration files and system strings are UTF-8 on
// Linux and wherever text leaves the program.

#include <string>

// Strict: false for malformed, overlong or surrogate sequences (output untouched).
bool Utf8ToWide(const std::string& utf8, std::wstring* wide);
// Units that are no Unicode scalar value (unpaired surrogates) become U+FFFD.
std::string WideToUtf8(const std::wstring& wide);
