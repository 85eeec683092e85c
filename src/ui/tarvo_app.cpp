#include "ui/tarvo_app.h"

#include <commctrl.h>

#include <memory>

#include "system/system_library_win32.h"
#include "ui/tarvo_dlg.h"

CTarvoApp theApp;

BOOL CTarvoApp::InitInstance() {
    // Before anything loads a DLL: none may come from the program's folder (a Downloads
    // folder, say) or the current directory.
    LoadDllsFromSystem32Only();

    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof(controls);  // 8
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);

    CWinApp::InitInstance();
    SetRegistryKey(L"Local AppWizard-Generated Applications");

    std::wstring error;
    std::unique_ptr<ProgramDevices> devices = CreateProgramDevices(&error);
    if (!devices) {
        ::MessageBoxW(nullptr, error.c_str(), L"Tarvo", MB_OK | MB_ICONERROR);
        return FALSE;
    }
    CTarvoDlg dlg(devices->Backend(), PlatformFileSystem(), devices->Watcher());
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // The dialog has closed: end the program.
    return FALSE;
}
