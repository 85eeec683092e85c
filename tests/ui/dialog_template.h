#pragma once
// Reads an extended dialog template (DIALOGEX) from the executable's resources, so tests can
// compare it with the intended layout exactly: the dialog manager changes some styles of the
// live controls.

#include <windows.h>

#include <string>
#include <vector>

struct DialogItem {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    LONG id = 0;
    std::wstring windowClass;  // predefined classes by name ("Button", "Static", ...)
    std::wstring text;
    int textOrdinal = -1;  // a resource id in place of the text (icon controls), else -1
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short cx = 0, cy = 0;
    std::wstring caption;
    WORD pointSize = 0;
    std::wstring typeface;
    std::vector<DialogItem> items;
};

// False when the resource is missing or not an extended template.
bool LoadDialogTemplate(UINT id, DialogTemplate* dialog);
