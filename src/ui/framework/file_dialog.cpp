#include "ui/framework/file_dialog.h"

#include <commdlg.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

OpenFileHandler& InstalledHandler() {
    static OpenFileHandler handler;
    return handler;
}

SaveFileHandler& InstalledSaveHandler() {
    static SaveFileHandler handler;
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

// The system's open or save dialog over a buffer with room for long paths, starting at
// initial (empty: no file named yet).
bool RunSystemDialog(bool save, HWND owner, const std::wstring& filter, const wchar_t* extension,
                     DWORD flags, const std::wstring& initial, std::wstring* path) {
    const std::wstring systemFilter = SystemFilter(filter);
    std::vector<wchar_t> file(32768, L'\0');
    initial.copy(file.data(), std::min(initial.size(), file.size() - 1));
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = systemFilter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrDefExt = extension;
    dialog.Flags = flags;
    if (!(save ? ::GetSaveFileNameW(&dialog) : ::GetOpenFileNameW(&dialog)))
        return false;
    *path = file.data();
    return true;
}

}  // namespace

bool ShowOpenFileDialog(HWND owner, const std::wstring& filter, std::wstring* path) {
    if (const OpenFileHandler& handler = InstalledHandler()) {
        return handler(owner, filter, path);
    }
    return RunSystemDialog(
        false, owner, filter, nullptr,
        OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING,
        std::wstring(), path);
}

OpenFileHandler SetOpenFileHandler(OpenFileHandler handler) {
    return std::exchange(InstalledHandler(), std::move(handler));
}

bool ShowSaveFileDialog(HWND owner, const std::wstring& filter,
                        const std::wstring& defaultExtension, bool askBeforeReplacing,
                        std::wstring* path) {
    if (const SaveFileHandler& handler = InstalledSaveHandler()) {
        return handler(owner, filter, defaultExtension, askBeforeReplacing, path);
    }
    return RunSystemDialog(true, owner, filter,
                           defaultExtension.empty() ? nullptr : defaultExtension.c_str(),
                           OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING |
                               OFN_NOCHANGEDIR | (askBeforeReplacing ? OFN_OVERWRITEPROMPT : 0),
                           *path, path);
}

SaveFileHandler SetSaveFileHandler(SaveFileHandler handler) {
    return std::exchange(InstalledSaveHandler(), std::move(handler));
}
