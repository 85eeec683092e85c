#include "stationui/station_app.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <vector>

#include "system/system_library_win32.h"
#include "stationui/program_station_devices.h"
#include "stationui/station_wnd.h"

CStationApp theApp;

namespace {

std::vector<std::wstring> Arguments() {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::wstring> args;
    for (int i = 1; argv != nullptr && i < count; ++i)
        args.push_back(argv[i]);
    ::LocalFree(argv);
    return args;
}

}  // namespace

BOOL CStationApp::InitInstance() {
    // Before anything loads a DLL: none may come from the program's folder (a Downloads
    // folder, say) or the current directory.
    LoadDllsFromSystem32Only();

    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);
    CWinApp::InitInstance();

    StationProgram program;
    std::wstring error;
    if (!ProgramStationDevices(Arguments(), &program, &error)) {
        // Before the window and any device: a box is the only place to say it.
        ::MessageBoxW(nullptr, error.c_str(), L"Tarvo Station", MB_OK | MB_ICONERROR);
        return FALSE;
    }
    program.runner.unwrittenRecordsPath = UserSettingPath(L"unwritten-records.jsonl");
    StationRunner runner(program.runner);
    StationWindowSetup setup;
    setup.stationPath = program.stationPath;
    setup.lastStation = LastStationSetting(UserSettingPath(program.lastSettingName));
    setup.title = program.title;
    CStationWnd wnd(runner, setup);
    m_pMainWnd = &wnd;
    wnd.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
