/*
 * Starts the station program on a station file and works its window from outside the process. The
 * constructor polls for the window and keeps its handle in window_; tiles, banner and buttons are
 * looked up under it by id at each call, so a result is only a snapshot of that moment. Waiting
 * for tiles repeats the whole read until enough of them match.
 */
#include "station_window.h"

#include <cwchar>

#include "station_resource.h"
#include "window_probe.h"

namespace {

const wchar_t kTitlePrefix[] = L"Tarvo Station";
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr DWORD kCloseTimeoutMs = 60000;

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    // Another window of the same process, such as a message box, may share the title prefix; only
    // one with the Start button counts.
    if (owner != search->processId || !::IsWindowVisible(window) ||
        ::GetDlgItem(window, IDC_START) == nullptr)
        return TRUE;
    if (TextOf(window).rfind(kTitlePrefix, 0) != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}

// Splits at tabs and pads to four fields: "A\tB" gives "A", "B" and two empty strings, and an
// empty text gives four. Without the resize, fields[3] could lie past the end. Fields after the
// fourth are dropped.
TileText Parse(const std::wstring& text) {
    std::vector<std::wstring> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = text.find(L'\t', start);
        fields.push_back(text.substr(start, tab - start));
        if (tab == std::wstring::npos)
            break;
        start = tab + 1;
    }
    fields.resize(4);
    return TileText{fields[0], fields[1], fields[2], fields[3]};
}

}  // namespace

StationWindow::StationWindow(const std::wstring& program, const std::wstring& workDir,
                             const std::wstring& stationFile)
    : process_(StartProgram(program, L"\"" + program + L"\" \"" + stationFile + L"\"", workDir)) {
    if (process_.hProcess == nullptr)
        return;
    WaitUntil(
        [&] {
            WindowSearch search{process_.dwProcessId, nullptr};
            ::EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
            window_ = search.found;
            return window_ != nullptr ||
                   ::WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0;
        },
        kStartTimeout);
}

StationWindow::~StationWindow() {
    if (process_.hProcess != nullptr)
        EndProgram(&process_, Close());
}

std::vector<TileText> StationWindow::Tiles() const {
    std::vector<TileText> tiles;
    // Tile ids run on without gaps from IDC_TILE_FIRST, so the first id with no control ends the
    // list.
    for (int id = IDC_TILE_FIRST; window_ != nullptr; ++id) {
        HWND tile = ::GetDlgItem(window_, id);
        if (tile == nullptr)
            break;
        tiles.push_back(Parse(TextOf(tile)));
    }
    return tiles;
}

std::wstring StationWindow::Banner() const {
    HWND banner = ::GetDlgItem(window_, IDC_BANNER);
    return banner != nullptr && ::IsWindowVisible(banner) ? TextOf(banner) : std::wstring();
}

bool StationWindow::Click(int id, std::chrono::milliseconds timeout) const {
    HWND button = ::GetDlgItem(window_, id);
    // A missing button counts as disabled, so it uses up the whole timeout and returns false.
    if (!WaitUntil([&] { return ::IsWindowEnabled(button) != FALSE; }, timeout))
        return false;
    ::PostMessageW(button, BM_CLICK, 0, 0);
    return true;
}

bool StationWindow::WaitForTiles(const std::wstring& state, int count,
                                 std::chrono::milliseconds timeout) const {
    return WaitUntil(
        [&] {
            int showing = 0;
            for (const TileText& tile : Tiles())
                showing += tile.state == state;
            return showing >= count;
        },
        timeout);
}

bool StationWindow::Close() {
    // A program that never started counts as closed.
    if (process_.hProcess == nullptr)
        return true;
    if (window_ != nullptr && ::IsWindow(window_))
        ::PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    return ::WaitForSingleObject(process_.hProcess, kCloseTimeoutMs) == WAIT_OBJECT_0;
}
