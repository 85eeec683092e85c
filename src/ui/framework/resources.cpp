#include "ui/framework/resources.h"

HINSTANCE ResourceInstance() {
    return ::GetModuleHandleW(nullptr);
}

std::wstring LoadResourceString(UINT nID) {
    const wchar_t* text = nullptr;
    // With a zero buffer size LoadStringW hands out the resource text itself.
    int length = ::LoadStringW(ResourceInstance(), nID, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) {
        return std::wstring();
    }
    return std::wstring(text, static_cast<size_t>(length));
}

HICON LoadResourceIcon(UINT nID) {
    return ::LoadIconW(ResourceInstance(), MAKEINTRESOURCEW(nID));
}
