#pragma once
// The station window for line operators: the image and tally in the header, Start and Stop,
// a red banner that says why the station cannot start or what went wrong, and the board of
// sockets, one tile each. The engineer prepares the station file with Settings...
//
// The window never shows a message box while devices run and never takes the focus from
// another window: everything it has to say goes into the banner and the tiles.

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/station_file.h"
#include "stationui/last_station.h"
#include "stationui/socket_board.h"
#include "stationui/station_runner.h"
#include "stationui/tile_paint.h"
#include "stationui/tile_wnd.h"
#include "ui/framework/dialog.h"

// The banner's red, behind white text.
constexpr COLORREF kBannerColour = RGB(0xC6, 0x28, 0x28);
// Behind the records line while records have waited for the collector over a minute.
constexpr COLORREF kLateColour = RGB(0xFF, 0xE0, 0x66);

// The worker has news for the window (posted, at most one pending).
constexpr UINT UWM_STATION_NEWS = WM_APP + 1;

struct StationWindowSetup {
    std::wstring stationPath;  // opened at start; empty: the one opened last
    LastStationSetting lastStation{std::wstring()};
    std::wstring title = L"Tarvo Station";
};

class CStationWnd : public CDialog {
  public:
    CStationWnd(StationRunner& runner, StationWindowSetup setup, CWnd* pParentWnd = nullptr);
    ~CStationWnd() override;

  protected:
    BOOL OnInitDialog() override;
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

  private:
    void FillMostOfTheScreen();
    bool OnCommand(int nID);
    void OnClose();
    void OnEndSession(bool bEnding);

    // station_wnd_file.cpp: the station file.
    void OpenStation(const std::filesystem::path& path);
    void OnOpen();
    void OnSaveAs();
    void OnSettings();
    void ShowStationFile();
    // The station file as it is on disk now differs from the one read.
    bool StationFileChanged() const;
    // A file changed on disk is read again while stopped; while running the banner says so.
    void WatchStationFile();

    // station_wnd_run.cpp: the run.
    void OnStart();
    void OnStop();
    void OnStationNews();
    // station_wnd.cpp: the worker's news, taken at most ten times a second.
    void TakeNewsSoon();
    void TakeNews();
    void ShowBoard(const std::vector<StationSlot>& slots);
    // The board's tiles as they are now; a change of progress alone a few times a second.
    void ShowTiles();
    void ShowHeader();
    void ShowBanner();
    void EnableCommands();
    // While stopped with problems, the settings are looked at again now and then (and when
    // the window is activated), so that Start is offered once they are mended.
    void CheckAgain();
    void KeepCheckingWhileRefused();
    // After a stop the board follows the sockets: a device taken off leaves its tile Empty,
    // one plugged in shows it is not started; the others keep how their runs ended.
    void FollowSocketsWhileStopped();
    void KeepFollowingSocketsWhileStopped();

    // station_wnd_shift.cpp: the shift's tags.
    // Asks the operator for each value the station file wants entered at Start, adding them
    // to *tags; false when the operator cancels.
    bool AskShift(RecordTags* tags);
    // The header's line of tags (and of simulated devices).
    std::wstring ShiftText() const;

    // station_wnd_layout.cpp: where everything goes at the window's size and DPI.
    void MakeFonts();
    void FitTallyFont(int width);
    void LayOut();
    void PlaceTiles(const RECT& board);
    int BannerHeight(int width);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    void PaintBanner(const DRAWITEMSTRUCT& item);
    int BannerPadding();
    int DialogX(int units);
    int DialogY(int units);

    StationRunner& m_runner;
    StationWindowSetup m_setup;

    std::filesystem::path m_stationPath;  // whole; empty: none open
    StationFile m_station;
    std::vector<std::string> m_stationErrors;   // the station file's, when it could not be read
    std::optional<std::string> m_stationBytes;  // as read; none: it could not be read
    bool m_bStationChanged = false;             // on disk since the running station started
    StationCheck m_check;
    std::vector<std::string> m_startProblems;  // why the last Start was refused
    StationView m_view;                        // the last news of the current or last run
    std::optional<RecordTags> m_runTags;       // the tags of the current or last run
    bool m_bStopping = false;
    bool m_bCloseWhenEnded = false;
    bool m_bChecking = false;         // the re-check timer runs
    DWORD m_dwNewsTaken = 0;          // when the worker's news was last taken
    bool m_bNewsWaiting = false;      // news came sooner: the news timer runs
    bool m_bFollowing = false;        // the sockets timer runs
    DWORD m_dwProgressShown = 0;      // when the tiles' progress was last shown
    bool m_bProgressWaiting = false;  // a tile's progress waits: the progress timer runs

    SocketBoard m_board;
    std::vector<std::unique_ptr<CTileWnd>> m_tiles;
    RECT m_rcBoard = {};

    OwnedFont m_tallyFont;
    OwnedFont m_bannerFont;
    int m_nHeaderWidth = 0;  // the width the header had at the last layout
    int m_nTallyFor = -1;    // the width the tally's font was fitted to
    HBRUSH m_hBannerBrush = nullptr;
    HBRUSH m_hLateBrush = nullptr;  // the records line while records wait too long
    bool m_bRecordsLate = false;    // the records line is drawn yellow
    std::vector<std::wstring> m_bannerLines;
};
