// The station window's run: Start and Stop, and the worker's news on the board, the header
// and the banner.

#include "stationui/station_wnd.h"

#include <algorithm>
#include <set>

#include "station_resource.h"
#include "station/shift_tally.h"
#include "stationui/header_texts.h"
#include "stationui/shown_text.h"

namespace {

void AddLines(std::vector<std::wstring>* lines, const std::vector<std::string>& more,
              const std::wstring& prefix = std::wstring()) {
    for (const std::string& line : more)
        lines->push_back(prefix + ShownText(line));
}

}  // namespace

void CStationWnd::OnStart() {
    if (m_runner.Running() || m_stationPath.empty())
        return;
    // A station file changed since it was read starts as it is now, or says what is wrong.
    if (StationFileChanged())
        OpenStation(m_stationPath);
    if (!m_stationErrors.empty())
        return;
    m_startProblems.clear();
    StationFile station = m_station;
    if (m_check.problems.empty() && !AskShift(&station.tags))
        return;
    m_view = StationView();
    StationCheck check;
    if (m_runner.Start(station, m_stationPath, m_hWnd, UWM_STATION_NEWS, &check)) {
        m_check = check;
        m_runTags = station.tags;
        m_bStopping = false;
    } else {
        m_check = check;
        m_startProblems = check.problems;
    }
    ShowBoard({});
    ShowHeader();
    ShowBanner();
    EnableCommands();
}

void CStationWnd::OnStop() {
    if (!m_runner.Running() || m_bStopping)
        return;
    m_bStopping = true;
    m_runner.Stop(StopBy::kOperator);
    ShowHeader();
    EnableCommands();
}

void CStationWnd::OnStationNews() {
    if (!m_runner.Running())
        return;
    m_view = m_runner.View();
    if (m_view.hasBoard)
        ShowBoard(m_view.board.slots);
    if (m_view.ended) {
        m_runner.Finish();
        m_bStopping = false;
        if (m_bCloseWhenEnded) {
            EndDialog(IDOK);
            return;
        }
    }
    ShowHeader();
    ShowBanner();
    EnableCommands();
}

void CStationWnd::ShowBoard(const std::vector<StationSlot>& slots) {
    const std::size_t before = m_board.Tiles().size();
    m_board.Show(slots);
    const std::vector<TileState>& tiles = m_board.Tiles();
    while (m_tiles.size() < tiles.size()) {
        auto tile = std::make_unique<CTileWnd>();
        if (!tile->Create(m_hWnd, IDC_TILE_FIRST + static_cast<int>(m_tiles.size())))
            break;
        m_tiles.push_back(std::move(tile));
    }
    while (m_tiles.size() > tiles.size())
        m_tiles.pop_back();
    ShowTiles();
    if (tiles.size() != before)
        PlaceTiles(m_rcBoard);
}

void CStationWnd::FollowSocketsWhileStopped() {
    if (m_runner.Running() || !m_view.ended)
        return;
    std::vector<StationSlot> slots;
    std::set<std::string> sockets;
    for (const StationSlot& now : m_runner.AttachedNow(m_station, m_stationPath)) {
        const auto ended = std::find_if(
            m_view.board.slots.begin(), m_view.board.slots.end(), [&](const StationSlot& slot) {
                return !slot.unplugged && slot.path == now.path && slot.port == now.port;
            });
        slots.push_back(ended != m_view.board.slots.end() ? *ended : now);
        sockets.insert(now.port.empty() ? now.path : now.port);
    }
    // A run an unplug cut short stays told until a device is plugged in at its socket.
    for (const StationSlot& slot : m_view.board.slots) {
        if (slot.unplugged && sockets.count(slot.port.empty() ? slot.path : slot.port) == 0)
            slots.push_back(slot);
    }
    ShowBoard(slots);
}

void CStationWnd::ShowHeader() {
    const BoardHeader header = m_view.hasBoard ? m_view.board.header : BoardHeader();
    SetWindowTextIfChanged(::GetDlgItem(m_hWnd, IDC_IMAGE_TEXT), ImageLine(m_check.image));
    SetWindowTextIfChanged(::GetDlgItem(m_hWnd, IDC_TALLY),
                           TallyLine(header, m_view.hasBoard ? InterruptedUnits(m_view.board) : 0));
    SetWindowTextIfChanged(::GetDlgItem(m_hWnd, IDC_RECORDS_TEXT),
                           RecordsLine(m_check.recordsPath, header));
    if (header.sendingLate != m_bRecordsLate) {
        m_bRecordsLate = header.sendingLate;
        ::InvalidateRect(::GetDlgItem(m_hWnd, IDC_RECORDS_TEXT), nullptr, TRUE);
    }
    SetWindowTextIfChanged(::GetDlgItem(m_hWnd, IDC_SHIFT_TEXT), ShiftText());
    std::wstring state = L"Station stopped";
    if (!m_runner.Running() && (!m_check.problems.empty() || !m_startProblems.empty() ||
                                !m_stationErrors.empty() || m_stationPath.empty()))
        state = L"Cannot start: see the red banner";
    if (m_runner.Running())
        state = m_bStopping ? L"Stopping: devices finish their chunk" : L"Station running";
    else if (m_view.ended)
        state = L"Station stopped: see the banner";
    SetWindowTextIfChanged(::GetDlgItem(m_hWnd, IDC_RUN_STATE), state);
}

// The banner says, before any device is touched, why the station cannot start; during and
// after a run, what the station warned of.
void CStationWnd::ShowBanner() {
    std::vector<std::wstring> lines;
    if (m_stationPath.empty())
        lines.push_back(L"No station file: open one (Open...) or make one (Settings...)");
    AddLines(&lines, m_stationErrors, L"Station file: ");
    if (m_stationErrors.empty() && !m_runner.Running() && !m_view.ended)
        AddLines(&lines, m_startProblems.empty() ? m_check.problems : m_startProblems);
    AddLines(&lines, m_view.messages);
    if (m_bStationChanged)
        lines.push_back(m_runner.Running()
                            ? L"The station file has changed on disk: this run goes on with the "
                              L"settings it started with; Stop and Start use the new ones"
                            : L"The station file has changed on disk: Start reads it again");
    // How the station ended, whole: the banner wraps where the state line would cut it.
    if (m_view.ended && !m_runner.Running() && !m_view.endLine.empty())
        lines.push_back(ShownText(m_view.endLine));
    if (lines == m_bannerLines)
        return;
    m_bannerLines = lines;
    std::wstring text;
    for (const std::wstring& line : lines)
        text += (text.empty() ? L"" : L"\r\n") + line;
    HWND banner = ::GetDlgItem(m_hWnd, IDC_BANNER);
    ::SetWindowTextW(banner, text.c_str());
    ::ShowWindow(banner, lines.empty() ? SW_HIDE : SW_SHOWNA);
    ::InvalidateRect(banner, nullptr, FALSE);
    LayOut();
}

void CStationWnd::EnableCommands() {
    const bool running = m_runner.Running();
    const bool canStart =
        !running && !m_stationPath.empty() && m_stationErrors.empty() && m_check.problems.empty();
    KeepCheckingWhileRefused();
    KeepFollowingSocketsWhileStopped();
    const bool canStop = running && !m_bStopping;
    HWND start = ::GetDlgItem(m_hWnd, IDC_START);
    HWND stop = ::GetDlgItem(m_hWnd, IDC_STOP);
    HWND open = ::GetDlgItem(m_hWnd, IDC_OPEN);
    // A button that is about to be disabled hands the focus on within this window (only when
    // it has it: the window never takes the focus from another program).
    HWND focus = ::GetFocus();
    HWND next = canStop ? stop : canStart ? start : ::GetDlgItem(m_hWnd, IDC_SETTINGS);
    if ((focus == start && !canStart) || (focus == stop && !canStop) || (focus == open && running))
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
    ::EnableWindow(start, canStart);
    ::EnableWindow(stop, canStop);
    ::EnableWindow(open, !running);
    HMENU menu = ::GetMenu(m_hWnd);
    ::EnableMenuItem(menu, IDM_STATION_START, canStart ? MF_ENABLED : MF_GRAYED);
    ::EnableMenuItem(menu, IDM_STATION_STOP, canStop ? MF_ENABLED : MF_GRAYED);
    ::EnableMenuItem(menu, IDM_FILE_OPEN, running ? MF_GRAYED : MF_ENABLED);
    const bool canSaveAs = !running && !m_stationPath.empty() && m_stationErrors.empty();
    ::EnableMenuItem(menu, IDM_FILE_SAVE_AS, canSaveAs ? MF_ENABLED : MF_GRAYED);
    // Settings stays open to a look while the station runs; they cannot be changed then.
    std::wstring title = m_setup.title;
    if (!m_station.simulated.empty() && !m_runner.AlwaysSimulated())
        title += L" (simulated devices)";
    if (!m_stationPath.empty()) {
        title += L" - " + m_stationPath.filename().wstring();
    }
    SetWindowTextIfChanged(m_hWnd, title);
}
