// The station window's station file: opened at start, from File > Open, or saved anew by the
// engineer's settings.

#include "stationui/station_wnd.h"

#include "image/file_system.h"
#include "station_resource.h"
#include "stationui/settings_dlg.h"
#include "system/fs_path.h"
#include "ui/framework/file_dialog.h"

namespace {

const wchar_t kStationFilter[] = L"Station files (*.tarvo)|*.tarvo|All files (*.*)|*.*||";

}  // namespace

void CStationWnd::OpenStation(const std::wstring& path) {
    m_strStationPath = AbsolutePath(path);
    m_station = StationFile();
    m_stationErrors.clear();
    m_startProblems.clear();
    m_view = StationView();
    m_check = StationCheck();
    const bool read =
        ReadStationFile(PlatformFileSystem(), m_strStationPath, &m_station, &m_stationErrors);
    const bool opened = read || m_stationErrors.front().rfind("cannot be", 0) != 0;
    // A file with mistakes is remembered too: the engineer opens it again to mend it.
    if (opened)
        m_setup.lastStation.Remember(m_strStationPath);
    else
        m_stationErrors.front() = WideToUtf8(m_strStationPath) + " " + m_stationErrors.front();
    m_board.SetSockets(m_station.sockets);
    m_tiles.clear();
    if (read)
        m_check = m_runner.Check(m_station, m_strStationPath);
    ShowStationFile();
}

// Everything the window shows of the station file and its check.
void CStationWnd::ShowStationFile() {
    ShowBoard({});
    ShowHeader();
    ShowBanner();
    EnableCommands();
    LayOut();
}

void CStationWnd::OnOpen() {
    if (m_runner.Running())
        return;
    std::wstring path;
    if (ShowOpenFileDialog(m_hWnd, kStationFilter, &path))
        OpenStation(path);
}

// The engineer's settings; while the station runs they can be looked at, not changed.
void CStationWnd::OnSettings() {
    CSettingsDlg dlg(m_station, m_strStationPath, m_runner.Running(), this);
    if (dlg.DoModal() == IDOK && !m_runner.Running())
        OpenStation(dlg.SavedPath());
}
