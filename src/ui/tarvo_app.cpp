#include "ui/tarvo_app.h"

#include <commctrl.h>

#include <memory>

#include "ui/tarvo_dlg.h"

CTarvoApp theApp;

BOOL CTarvoApp::InitInstance() {
    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof(controls);  // 8
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);

    CWinApp::InitInstance();
    SetRegistryKey(L"Local AppWizard-Generated Applications");

    std::unique_ptr<ProgramDevices> devices = CreateProgramDevices();
    CTarvoDlg dlg(devices->Backend(), PlatformFileSystem(), devices->Watcher());
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // The dialog has closed: end the program.
    return FALSE;
}
