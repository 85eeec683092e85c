#pragma once
// Control objects. They add no behaviour to their windows; attached with DDX_Control, they
// give code that holds only a control's handle an object whose type it can test.

#include <string>

#include "ui/framework/wnd.h"

class CEdit : public CWnd {};

class CStatic : public CWnd {};

class CComboBox : public CWnd {
  public:
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    // Index of the new entry, or CB_ERR.
    int AddString(const std::wstring& text) {
        return int(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    }
    int SetCurSel(int index) { return int(SendMessage(CB_SETCURSEL, WPARAM(index))); }
};
