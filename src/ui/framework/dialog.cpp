#include "ui/framework/dialog.h"

#include "ui/framework/resources.h"

void DDX_Text(CDataExchange* pDX, int nIDC, const std::wstring& value) {
    SetWindowTextIfChanged(::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, nIDC), value);
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control) {
    pDX->m_pDlgWnd->AttachControl(nIDC, control);
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
    // The derived part and its control objects are gone: unhook before destroying.
    m_controls.clear();
    HWND hWnd = m_hWnd;
    if (hWnd == nullptr) {
        return;
    }
    ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    Detach();
    ::DestroyWindow(hWnd);
}

INT_PTR CDialog::DoModal() {
    m_bModal = true;
    HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    return ::DialogBoxParamW(ResourceInstance(), MAKEINTRESOURCEW(m_nIDTemplate), owner, DialogProc,
                             reinterpret_cast<LPARAM>(this));
}

bool CDialog::Create() {
    m_bModal = false;
    HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    return ::CreateDialogParamW(ResourceInstance(), MAKEINTRESOURCEW(m_nIDTemplate), owner,
                                DialogProc, reinterpret_cast<LPARAM>(this)) != nullptr;
}

void CDialog::EndDialog(int nResult) {
    if (m_bModal) {
        ::EndDialog(m_hWnd, nResult);
    } else {
        ::DestroyWindow(m_hWnd);
    }
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    if (bSaveAndValidate) {
        return FALSE;
    }
    CDataExchange dx(this);
    DoDataExchange(&dx);
    return TRUE;
}

CWnd* CDialog::GetDlgItem(int nID) {
    return ChildObject(::GetDlgItem(m_hWnd, nID));
}

CWnd* CDialog::ChildObject(HWND hWndChild) {
    if (hWndChild == nullptr) {
        return nullptr;
    }
    if (CWnd* attached = FromHandlePermanent(hWndChild)) {
        return attached;
    }
    std::unique_ptr<CWnd>& temp = m_tempWnds[hWndChild];
    if (!temp) {
        temp = std::make_unique<CWnd>();
        temp->m_hWnd = hWndChild;  // not attached: FromHandlePermanent keeps answering null
    }
    return temp.get();
}

void CDialog::AttachControl(int nIDC, CWnd& control) {
    if (control.m_hWnd != nullptr) {
        return;
    }
    if (control.Attach(::GetDlgItem(m_hWnd, nIDC))) {
        m_controls.push_back(&control);
    }
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

bool CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM, LRESULT* pResult) {
    if (message == WM_COMMAND && IsCommand(wParam)) {
        switch (LOWORD(wParam)) {
            case IDOK:
                OnOK();
                *pResult = 0;
                return true;
            case IDCANCEL:
                OnCancel();
                *pResult = 0;
                return true;
        }
    }
    return false;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
}

void CDialog::OnSysCommand(UINT nID, LPARAM lParam) {
    DefWindowProc(WM_SYSCOMMAND, nID, lParam);
}

void CDialog::OnPaint() {
    DefWindowProc(WM_PAINT, 0, 0);
}

HBRUSH CDialog::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    return reinterpret_cast<HBRUSH>(DefWindowProc(WM_CTLCOLORMSGBOX + nCtlColor,
                                                  reinterpret_cast<WPARAM>(pDC->GetSafeHdc()),
                                                  reinterpret_cast<LPARAM>(pWnd->m_hWnd)));
}

// The dialog manager's procedure: only WM_INITDIALOG, which carries the object. Everything
// after it arrives through WindowProc; returning FALSE leaves the rest to the manager.
INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_INITDIALOG) {
        return FALSE;
    }
    return reinterpret_cast<CDialog*>(lParam)->HandleInitDialog(hWnd);
}

BOOL CDialog::HandleInitDialog(HWND hWnd) {
    Attach(hWnd);
    m_pfnSuper = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc)));
    CenterWindow();
    return OnInitDialog();
}

LRESULT CALLBACK CDialog::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* dialog = static_cast<CDialog*>(FromHandlePermanent(hWnd));
    if (dialog == nullptr) {
        return ::DefDlgProcW(hWnd, message, wParam, lParam);
    }
    if (message == WM_DESTROY) {
        // The children still exist: take the control objects off them before they go.
        dialog->DetachControls();
    }
    if (message == WM_NCDESTROY) {
        LRESULT result = dialog->DefWindowProc(message, wParam, lParam);
        dialog->HandleNcDestroy();
        return result;
    }
    LRESULT result = 0;
    if (dialog->OnWndMsg(message, wParam, lParam, &result)) {
        return result;
    }
    return dialog->DefWindowProc(message, wParam, lParam);
}

void CDialog::DetachControls() {
    for (CWnd* control : m_controls) {
        control->Detach();
    }
    m_controls.clear();
}

void CDialog::HandleNcDestroy() {
    DetachControls();
    m_tempWnds.clear();
    ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    Detach();
}
