#include "stationui/station_wnd.h"

#include <algorithm>

#include "station_resource.h"
#include "ui/framework/resources.h"

namespace {

constexpr UINT_PTR kCheckTimer = 1;
constexpr UINT kCheckIntervalMs = 2000;
// The station file is a few hundred bytes: reading it now and then costs nothing.
constexpr UINT_PTR kWatchTimer = 2;
constexpr UINT kWatchIntervalMs = 2000;
// The board is taken from the worker at most this often: ten times a second moves the bars
// smoothly, and a line PC's core is left to the station.
constexpr UINT_PTR kNewsTimer = 3;
constexpr DWORD kNewsIntervalMs = 100;
constexpr UINT_PTR kSocketsTimer = 4;
constexpr UINT kSocketsIntervalMs = 500;
// A tile's bar and percent are redrawn at most this often.
constexpr UINT_PTR kProgressTimer = 5;
constexpr DWORD kProgressIntervalMs = 250;

}  // namespace

CStationWnd::CStationWnd(StationRunner& runner, StationWindowSetup setup, CWnd* pParentWnd)
    : CDialog(IDD_STATION, pParentWnd), m_runner(runner), m_setup(std::move(setup)) {
    m_hBannerBrush = ::CreateSolidBrush(kBannerColour);
    m_hLateBrush = ::CreateSolidBrush(kLateColour);
}

CStationWnd::~CStationWnd() {
    // The tiles are children: they go before the window does.
    m_tiles.clear();
    if (m_runner.Running()) {
        m_runner.Stop(StopBy::kWindowClosed);
        m_runner.Finish();
    }
    ::DeleteObject(m_hBannerBrush);
    ::DeleteObject(m_hLateBrush);
}

BOOL CStationWnd::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(LoadResourceIcon(IDI_STATION), TRUE);
    SetIcon(static_cast<HICON>(::LoadImageW(ResourceInstance(), MAKEINTRESOURCEW(IDI_STATION),
                                            IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                            ::GetSystemMetrics(SM_CYSMICON), LR_SHARED)),
            FALSE);
    FillMostOfTheScreen();
    MakeFonts();
    std::wstring path = m_setup.stationPath;
    if (path.empty())
        path = m_setup.lastStation.Read();
    if (path.empty())
        ShowStationFile();
    else
        OpenStation(path);
    LayOut();
    ::SetTimer(m_hWnd, kWatchTimer, kWatchIntervalMs, nullptr);
    // The focus on Start: Enter or Space starts the station once it can run.
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_START));
    return FALSE;
}

// The board is read from a distance: the window opens over most of its monitor's work area.
void CStationWnd::FillMostOfTheScreen() {
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    if (!::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return;
    const RECT& area = monitor.rcWork;
    RECT window;
    ::GetWindowRect(m_hWnd, &window);
    const int width =
        std::max<int>(window.right - window.left, (area.right - area.left) * 85 / 100);
    const int height =
        std::max<int>(window.bottom - window.top, (area.bottom - area.top) * 85 / 100);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    CenterWindow();
}

bool CStationWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_COMMAND:
            if (IsCommand(wParam) && OnCommand(LOWORD(wParam))) {
                *pResult = 0;
                return true;
            }
            break;
        case WM_CLOSE:
            OnClose();
            *pResult = 0;
            return true;
        case WM_SIZE:
            LayOut();
            break;
        case WM_DPICHANGED:
            // The system moves and scales the dialog and its fonts; the tally's large type
            // and the tiles are the program's own.
            MakeFonts();
            ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
            break;
        case WM_GETMINMAXINFO:
            OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
            *pResult = 0;
            return true;
        case WM_DRAWITEM:
            if (wParam == IDC_BANNER) {
                PaintBanner(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
                *pResult = TRUE;
                return true;
            }
            break;
        case WM_CTLCOLORSTATIC:
            // Records waiting for the collector for more than a minute: the line turns yellow.
            if (reinterpret_cast<HWND>(lParam) == ::GetDlgItem(m_hWnd, IDC_RECORDS_TEXT) &&
                m_bRecordsLate) {
                ::SetBkColor(reinterpret_cast<HDC>(wParam), kLateColour);
                *pResult = reinterpret_cast<LRESULT>(m_hLateBrush);
                return true;
            }
            break;
        case WM_TIMER:
            if (wParam == kCheckTimer) {
                CheckAgain();
                *pResult = 0;
                return true;
            }
            if (wParam == kWatchTimer) {
                WatchStationFile();
                *pResult = 0;
                return true;
            }
            if (wParam == kNewsTimer) {
                ::KillTimer(m_hWnd, kNewsTimer);
                m_bNewsWaiting = false;
                TakeNews();
                *pResult = 0;
                return true;
            }
            if (wParam == kProgressTimer) {
                ::KillTimer(m_hWnd, kProgressTimer);
                m_bProgressWaiting = false;
                ShowTiles();
                *pResult = 0;
                return true;
            }
            if (wParam == kSocketsTimer) {
                FollowSocketsWhileStopped();
                *pResult = 0;
                return true;
            }
            break;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE)
                CheckAgain();
            break;
        case WM_INITMENUPOPUP:
            EnableCommands();
            break;
        case UWM_STATION_NEWS:
            TakeNewsSoon();
            *pResult = 0;
            return true;
        case WM_ENDSESSION:
            OnEndSession(wParam != FALSE);
            *pResult = 0;
            return true;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

bool CStationWnd::OnCommand(int nID) {
    switch (nID) {
        case IDC_START:
        case IDM_STATION_START:
            OnStart();
            return true;
        case IDC_STOP:
        case IDM_STATION_STOP:
            OnStop();
            return true;
        case IDC_OPEN:
        case IDM_FILE_OPEN:
            OnOpen();
            return true;
        case IDM_FILE_SAVE_AS:
            OnSaveAs();
            return true;
        case IDC_SETTINGS:
        case IDM_FILE_SETTINGS:
            OnSettings();
            return true;
        case IDM_FILE_EXIT:
            OnClose();
            return true;
        case IDOK:
        case IDCANCEL:
            // Enter and Esc: an operator's stray key neither starts nor closes the station.
            return true;
    }
    return false;
}

// Closing while devices run stops them first: each ends after its chunk and is recorded;
// the window goes once the station has written its last record.
void CStationWnd::OnClose() {
    if (!m_runner.Running()) {
        EndDialog(IDOK);
        return;
    }
    m_bCloseWhenEnded = true;
    m_bStopping = true;
    m_runner.Stop(StopBy::kWindowClosed);
    ShowHeader();
    EnableCommands();
}

// Windows is logging off or shutting down: the records are written before it goes on.
void CStationWnd::OnEndSession(bool bEnding) {
    if (!bEnding || !m_runner.Running())
        return;
    m_runner.Stop(StopBy::kSessionEnd);
    m_runner.Finish();
}

void CStationWnd::CheckAgain() {
    if (m_runner.Running() || m_stationPath.empty() || !m_stationErrors.empty())
        return;
    StationCheck check = m_runner.Check(m_station, m_stationPath);
    if (check.problems == m_check.problems && check.image.sha256 == m_check.image.sha256)
        return;
    m_check = std::move(check);
    m_startProblems.clear();
    ShowHeader();
    ShowBanner();
    EnableCommands();
}

void CStationWnd::KeepFollowingSocketsWhileStopped() {
    const bool wanted = !m_runner.Running() && m_view.ended;
    if (wanted && !m_bFollowing)
        ::SetTimer(m_hWnd, kSocketsTimer, kSocketsIntervalMs, nullptr);
    else if (!wanted && m_bFollowing)
        ::KillTimer(m_hWnd, kSocketsTimer);
    m_bFollowing = wanted;
}

void CStationWnd::KeepCheckingWhileRefused() {
    const bool wanted = !m_runner.Running() && !m_stationPath.empty() && m_stationErrors.empty() &&
                        !(m_check.problems.empty() && m_startProblems.empty());
    if (wanted && !m_bChecking)
        ::SetTimer(m_hWnd, kCheckTimer, kCheckIntervalMs, nullptr);
    else if (!wanted && m_bChecking)
        ::KillTimer(m_hWnd, kCheckTimer);
    m_bChecking = wanted;
}

// Until the window takes the news the worker posts no more, so news that comes sooner than
// the interval waits for it; the station's end is taken at once.
void CStationWnd::TakeNewsSoon() {
    const DWORD since = ::GetTickCount() - m_dwNewsTaken;
    if (m_runner.Ended() || since >= kNewsIntervalMs) {
        TakeNews();
        return;
    }
    if (!m_bNewsWaiting) {
        m_bNewsWaiting = true;
        ::SetTimer(m_hWnd, kNewsTimer, kNewsIntervalMs - since, nullptr);
    }
}

void CStationWnd::TakeNews() {
    m_dwNewsTaken = ::GetTickCount();
    OnStationNews();
}

// A bar moves a few times a second, which reads as smooth and leaves a line PC's core to
// the station; every other change, the end of a run above all, is shown at once.
void CStationWnd::ShowTiles() {
    const DWORD now = ::GetTickCount();
    const bool progressNow = now - m_dwProgressShown >= kProgressIntervalMs;
    if (progressNow)
        m_dwProgressShown = now;
    const std::vector<TileState>& tiles = m_board.Tiles();
    bool waiting = false;
    for (std::size_t i = 0; i < m_tiles.size() && i < tiles.size(); ++i)
        waiting = m_tiles[i]->SetState(tiles[i], progressNow) || waiting;
    // Progress that waits is shown when its moment comes, even without news.
    if (waiting && !m_bProgressWaiting) {
        m_bProgressWaiting = true;
        ::SetTimer(m_hWnd, kProgressTimer, kProgressIntervalMs - (now - m_dwProgressShown),
                   nullptr);
    }
}
