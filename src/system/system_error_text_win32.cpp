/*
 * Asks Windows for the text of an error code and keeps its first line as UTF-8.
 */
#include "system/system_error_text.h"

#include "text/utf8.h"

std::string SystemErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring line(text != nullptr ? text : L"", length);
    // With no line break the search gives npos, and substr then keeps the whole text.
    line = line.substr(0, line.find_first_of(L"\r\n"));
    const std::string message = WideToUtf8(line);
    if (text != nullptr)
        ::LocalFree(text);
    // StatusText in tls_connection_win32.cpp recognises this fallback by its prefix.
    return message.empty() ? "system error " + std::to_string(code) : message;
}
