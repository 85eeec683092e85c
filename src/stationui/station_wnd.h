#pragma once
// The station window for line operators: the image and tally in the header, Start and Stop,
// a red banner that says why the station cannot start or what went wrong, and the board of
// sockets, one tile each. The engineer prepares the station file with Settings...
//
// The window never shows a message box while devices run and never takes the focus from
// another window: everything it has to say goes into the banner and the tiles.

#include <windows.h>

#include <memory>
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
    void OpenStation(const std::wstring& path);
    void OnOpen();
    void OnSettings();
    void ShowStationFile();

    // station_wnd_run.cpp: the run.
    void OnStart();
    void OnStop();
    void OnStationNews();
    void ShowBoard(const std::vector<StationSlot>& slots);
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

    std::wstring m_strStationPath;  // whole; empty: none open
    StationFile m_station;
    std::vector<std::string> m_stationErrors;  // the station file's, when it could not be read
    StationCheck m_check;
    std::vector<std::string> m_startProblems;  // why the last Start was refused
    StationView m_view;                        // the last news of the current or last run
    bool m_bStopping = false;
    bool m_bCloseWhenEnded = false;
    bool m_bChecking = false;   // the re-check timer runs
    bool m_bFollowing = false;  // the sockets timer runs

    SocketBoard m_board;
    std::vector<std::unique_ptr<CTileWnd>> m_tiles;
    RECT m_rcBoard = {};

    OwnedFont m_tallyFont;
    OwnedFont m_bannerFont;
    int m_nHeaderWidth = 0;  // the width the header had at the last layout
    int m_nTallyFor = -1;    // the width the tally's font was fitted to
    HBRUSH m_hBannerBrush = nullptr;
    std::vector<std::wstring> m_bannerLines;
};
