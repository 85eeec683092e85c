#include "ui/framework/file_dialog.h"

#include <commdlg.h>

#include <utility>
#include <vector>

namespace {

OpenFileHandler& InstalledHandler() {
    static OpenFileHandler handler;
    return handler;
}

// "a|b||" becomes "a\0b\0\0", the form the system dialog takes.
std::wstring SystemFilter(const std::wstring& filter) {
    std::wstring result = filter;
    for (wchar_t& c : result) {
        if (c == L'|')
            c = L'\0';
    }
    return result;
}

}  // namespace

bool ShowOpenFileDialog(HWND owner, const std::wstring& filter, std::wstring* path) {
    if (const OpenFileHandler& handler = InstalledHandler()) {
        return handler(owner, filter, path);
    }
    const std::wstring systemFilter = SystemFilter(filter);
    std::vector<wchar_t> file(32768, L'\0');  // room for long paths
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = systemFilter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.Flags =
        OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING;
    if (!::GetOpenFileNameW(&dialog))
        return false;
    *path = file.data();
    return true;
}

OpenFileHandler SetOpenFileHandler(OpenFileHandler handler) {
    return std::exchange(InstalledHandler(), std::move(handler));
}
