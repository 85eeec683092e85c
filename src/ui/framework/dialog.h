#pragma once
// A dialog from a resource template, run modally (DoModal) or created modeless (Create).
//
// The window is subclassed when it initialises: every message then goes to OnWndMsg, the
// class's message map. A derived class handles its messages there and passes the rest to
// the base; what no map handles gets the dialog manager's default handling. Fields reach
// their controls through DoDataExchange and UpdateData(FALSE).

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/framework/dc.h"
#include "ui/framework/wnd.h"

class CDialog;

// One field-to-control transfer. Data flows only that way: no control is read back.
class CDataExchange {
  public:
    explicit CDataExchange(CDialog* pDlgWnd) : m_pDlgWnd(pDlgWnd) {}
    CDialog* const m_pDlgWnd;
};

// Shows value in the control nIDC; a control that shows it already is left alone.
void DDX_Text(CDataExchange* pDX, int nIDC, const std::wstring& value);
// Attaches control to the window nIDC at the first exchange.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control);

class CDialog : public CWnd {
  public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // Destroys the window if it still exists (a modeless dialog the caller never ended).
    ~CDialog() override;

    // Runs the dialog modally; the EndDialog result, or -1 when it could not be created.
    INT_PTR DoModal();
    // Creates the dialog modeless; its messages come through the caller's message loop.
    bool Create();
    // Ends the dialog: a modal one returns nResult from DoModal, a modeless one is destroyed.
    void EndDialog(int nResult);

    // FALSE shows every bound field in its control. Controls are never read back, so TRUE
    // is refused (returns FALSE and changes nothing).
    BOOL UpdateData(BOOL bSaveAndValidate);

    // The object of the child nID: the attached control object, or a plain window object
    // that the dialog owns until its window is destroyed. Null when there is no such child.
    CWnd* GetDlgItem(int nID);
    // The same for a child's handle.
    CWnd* ChildObject(HWND hWndChild);

    // Called by DDX_Control: attaches control to the child nIDC unless it is attached.
    void AttachControl(int nIDC, CWnd& control);

  protected:
    // Shows the fields (the first UpdateData(FALSE)). TRUE: the system sets the focus.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    // IDOK and IDCANCEL when no message map handles them: end the dialog.
    virtual void OnOK();
    virtual void OnCancel();

    // The message map. Handle the message, set *pResult and return true; or return false
    // for the default handling. The base routes IDOK and IDCANCEL to OnOK and OnCancel.
    virtual bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

    // The dialog manager's default handling of a message.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Default handling, for derived handlers that fall back on the base class.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    // A WM_COMMAND from a button, menu or accelerator (not another control notification).
    static bool IsCommand(WPARAM wParam) { return HIWORD(wParam) <= 1; }

  private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL HandleInitDialog(HWND hWnd);
    void DetachControls();
    void HandleNcDestroy();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    bool m_bModal = false;
    WNDPROC m_pfnSuper = nullptr;
    std::vector<CWnd*> m_controls;                     // attached by DDX_Control
    std::map<HWND, std::unique_ptr<CWnd>> m_tempWnds;  // plain objects of other children
};
