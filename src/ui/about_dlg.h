#pragma once
// The About box: the base dialog handles everything (OK and Esc close it).

#include "resource.h"
#include "ui/framework/dialog.h"

class CAboutDlg : public CDialog {
  public:
    explicit CAboutDlg(CWnd* pParentWnd = nullptr) : CDialog(IDD_ABOUT, pParentWnd) {}
};
