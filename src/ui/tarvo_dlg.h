#pragma once
// The main dialog: the one window of the program.

#include <windows.h>

#include <string>

#include "resource.h"
#include "ui/framework/controls.h"
#include "ui/framework/dialog.h"
#include "ui/red_controls.h"

class CTarvoDlg : public CDialog {
  public:
    CTarvoDlg();

    // Control objects, attached by the first data exchange.
    CRedEdit m_editFilePath;
    CRedText m_textFileTime;
    CComboBox m_comboDevices;

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    // Enter produces IDOK whenever no push button has the focus: it must not close the window.
    void OnOkCommand() {}
    void OnCancelCommand();

    HICON m_hIcon;
    CWnd* m_pProgress = nullptr;
    std::wstring m_strDevRevision;
    std::wstring m_strDevBuild;
    std::wstring m_strFilePath;
    std::wstring m_strFileRevision;
    std::wstring m_strFileBuild;
    std::wstring m_strConfigPath;
    std::wstring m_strFileTime;
};
