// The station window's station file: opened at start, from File > Open, or saved anew by the
// engineer's settings.

#include "stationui/station_wnd.h"

#include "system/file_system.h"
#include "station_resource.h"
#include "stationui/settings_dlg.h"
#include "stationui/shown_text.h"
#include "system/fs_path.h"
#include "system/whole_file.h"
#include "ui/framework/file_dialog.h"

namespace {

const wchar_t kStationFilter[] = L"Station files (*.tarvo)|*.tarvo|All files (*.*)|*.*||";

}  // namespace

void CStationWnd::OpenStation(const std::filesystem::path& path) {
    m_stationPath = WholePath(path);
    m_station = StationFile();
    m_stationErrors.clear();
    m_bStationChanged = false;
    m_stationBytes = ReadWholeFile(m_stationPath);
    m_startProblems.clear();
    m_view = StationView();
    m_runTags.reset();
    m_check = StationCheck();
    const bool read =
        ReadStationFile(PlatformFileSystem(), m_stationPath, &m_station, &m_stationErrors);
    const bool opened = read || m_stationErrors.front().rfind("cannot be", 0) != 0;
    // A file with mistakes is remembered too: the engineer opens it again to mend it.
    if (opened)
        m_setup.lastStation.Remember(WideText(m_stationPath));
    else
        m_stationErrors.front() = PathText(m_stationPath) + " " + m_stationErrors.front();
    m_board.SetSockets(m_station.sockets);
    m_tiles.clear();
    // After a mistake the header still shows what the file names; the banner says what is
    // wrong and Start waits until it is mended.
    if (opened)
        m_check = m_runner.Check(m_station, m_stationPath);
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

bool CStationWnd::StationFileChanged() const {
    return !m_stationPath.empty() && ReadWholeFile(m_stationPath) != m_stationBytes;
}

// While a run's board is up (running, or the last run's tiles saying what to take out) the
// file is read at the next Start; before that it is read at once.
void CStationWnd::WatchStationFile() {
    if (m_bStationChanged || !StationFileChanged())
        return;
    if (!m_runner.Running() && !m_view.ended) {
        OpenStation(m_stationPath);
        return;
    }
    m_bStationChanged = true;
    ShowBanner();
}

void CStationWnd::OnOpen() {
    if (m_runner.Running())
        return;
    std::wstring path;
    if (ShowOpenFileDialog(m_hWnd, kStationFilter, &path))
        OpenStation(path);
}

// The station file as it is, written elsewhere with its paths made right for the new folder.
void CStationWnd::OnSaveAs() {
    if (m_runner.Running() || m_stationPath.empty() || !m_stationErrors.empty())
        return;
    std::wstring path = m_stationPath.wstring();
    if (!ShowSaveFileDialog(m_hWnd, kStationFilter, L"tarvo", true, &path))
        return;
    StationFile copy = m_station;
    RebaseStationPaths(&copy, m_stationPath, path);
    const std::string text = StationFileText(copy);
    std::string error;
    if (SaveWholeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()), true, &error) !=
        SaveOutcome::kSaved) {
        const std::wstring message = path + L" cannot be saved: " + ShownText(error);
        ::MessageBoxW(m_hWnd, message.c_str(), L"Save As", MB_OK | MB_ICONERROR);
        return;
    }
    OpenStation(path);
}

// The engineer's settings; while the station runs, or when the station file's access rights
// keep this user from changing it, they can be looked at, not changed.
void CStationWnd::OnSettings() {
    std::string readOnly;
    if (m_runner.Running()) {
        readOnly = "The station is running: its settings can be changed once it is stopped.";
    } else if (const std::string why = WhyNotWritable(WideText(m_stationPath)); !why.empty()) {
        readOnly = "This station file is read-only (" + why +
                   "): its settings can be looked at, not changed.";
    }
    CSettingsDlg dlg(
        m_station, m_stationPath, readOnly, this,
        [this](const StationProduct& product, std::vector<std::string>* ports, std::string* error) {
            return m_runner.PluggedPorts(m_station, m_stationPath, product, ports, error);
        });
    if (dlg.DoModal() == IDOK && !m_runner.Running())
        OpenStation(dlg.SavedPath());
}
