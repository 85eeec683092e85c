// Reads and drives a running station window from another process, as a user or a line's
// own tooling would: the tiles' texts, the banner, Start, Stop and the close box. Tests and
// scripts/demo --station use it.
//
//   tarvo-station-driver COMMAND [--seconds N] [--desktop NAME]
//     tiles              prints each tile: name | state | serial number | reason
//     banner             prints the banner's lines (nothing when it is hidden)
//     start, stop        clicks the button once it is enabled
//     wait STATE COUNT   waits until COUNT tiles show STATE ("OK - remove"), printing each
//                        change of a tile; exit 1 when the time is up first
//     close              closes the window as its close box does and waits until it is gone
//     cpu                prints the CPU time the window's own thread (the one that paints
//                        the board, not the station's workers) has used, in milliseconds
//   --seconds N  how long to wait for the window and for what is asked (60)
//   --desktop    the name of the Wine virtual desktop the window runs on (explorer /desktop=)

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "station_resource.h"

namespace {

const wchar_t kTitlePrefix[] = L"Tarvo Station";
constexpr DWORD kPollMs = 100;

struct Deadline {
    DWORD start = ::GetTickCount();
    DWORD limitMs = 60000;
    bool Passed() const { return ::GetTickCount() - start > limitMs; }
};

void Say(const std::wstring& line) {
    std::wprintf(L"%ls\n", line.c_str());
    std::fflush(stdout);
}

// WM_GETTEXT reaches windows of another process (GetWindowText does not ask them).
std::wstring TextOf(HWND window) {
    const LRESULT length = ::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
    const LRESULT got =
        ::SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return text;
}

BOOL CALLBACK FindStation(HWND window, LPARAM found) {
    wchar_t title[128] = {};
    ::GetWindowTextW(window, title, 128);
    if (std::wcsncmp(title, kTitlePrefix, std::wcslen(kTitlePrefix)) == 0 &&
        ::GetDlgItem(window, IDC_START) != nullptr && ::IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForWindow(const Deadline& deadline) {
    for (;;) {
        HWND window = nullptr;
        ::EnumWindows(FindStation, reinterpret_cast<LPARAM>(&window));
        if (window != nullptr)
            return window;
        if (deadline.Passed())
            return nullptr;
        ::Sleep(kPollMs);
    }
}

// The text the window keeps, read without a message: polling the tiles ten times a second
// leaves the window's thread to the board, so that the thread's CPU time is the board's own.
std::wstring KeptTextOf(HWND window) {
    for (int size = 256;; size *= 4) {
        std::wstring text(static_cast<std::size_t>(size), L'\0');
        const int got = ::InternalGetWindowText(window, &text[0], size);
        if (got < size - 1 || size >= (1 << 20)) {
            text.resize(static_cast<std::size_t>(std::max(got, 0)));
            return text;
        }
    }
}

std::vector<std::wstring> Tiles(HWND window) {
    std::vector<std::wstring> tiles;
    for (int id = IDC_TILE_FIRST;; ++id) {
        HWND tile = ::GetDlgItem(window, id);
        if (tile == nullptr)
            return tiles;
        tiles.push_back(KeptTextOf(tile));
    }
}

// The tile's fields: name, state, serial number, reason.
std::vector<std::wstring> Fields(const std::wstring& text) {
    std::vector<std::wstring> fields;
    std::size_t start = 0;
    for (;;) {
        const auto tab = text.find(L'\t', start);
        fields.push_back(text.substr(start, tab - start));
        if (tab == std::wstring::npos)
            return fields;
        start = tab + 1;
    }
}

std::wstring Shown(const std::wstring& tile) {
    std::wstring line;
    for (const std::wstring& field : Fields(tile)) {
        if (!line.empty())
            line += L" | ";
        line += field;
    }
    return line;
}

int SayTiles(HWND window) {
    for (const std::wstring& tile : Tiles(window))
        Say(Shown(tile));
    return 0;
}

int SayBanner(HWND window) {
    HWND banner = ::GetDlgItem(window, IDC_BANNER);
    if (banner != nullptr && ::IsWindowVisible(banner))
        Say(TextOf(banner));
    return 0;
}

int Click(HWND window, int id, const Deadline& deadline) {
    HWND button = ::GetDlgItem(window, id);
    while (!::IsWindowEnabled(button)) {
        if (deadline.Passed() || !::IsWindow(window)) {
            Say(TextOf(button) + L": not enabled");
            SayBanner(window);
            return 1;
        }
        ::Sleep(kPollMs);
    }
    std::wstring label = TextOf(button);
    label.erase(std::remove(label.begin(), label.end(), L'&'), label.end());
    Say(L"click " + label);
    ::SendMessageW(button, BM_CLICK, 0, 0);
    return 0;
}

int Wait(HWND window, const std::wstring& state, int count, const Deadline& deadline) {
    std::vector<std::wstring> last;
    for (;;) {
        const std::vector<std::wstring> tiles = Tiles(window);
        int showing = 0;
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            if (i >= last.size() || last[i] != tiles[i])
                Say(L"  " + Shown(tiles[i]));
            const std::vector<std::wstring> fields = Fields(tiles[i]);
            if (fields.size() > 1 && fields[1] == state)
                ++showing;
        }
        last = tiles;
        if (showing >= count)
            return 0;
        if (deadline.Passed() || !::IsWindow(window)) {
            Say(L"timed out: " + std::to_wstring(showing) + L" of " + std::to_wstring(count) +
                L" tiles show \"" + state + L"\"");
            SayBanner(window);
            return 1;
        }
        ::Sleep(kPollMs);
    }
}

int Close(HWND window, const Deadline& deadline) {
    ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    while (::IsWindow(window)) {
        if (deadline.Passed()) {
            Say(L"the window did not close");
            return 1;
        }
        ::Sleep(kPollMs);
    }
    return 0;
}

bool JoinDesktop(const std::wstring& name, const Deadline& deadline) {
    for (;;) {
        if (HDESK desktop = ::OpenDesktopW(name.c_str(), 0, FALSE, GENERIC_ALL))
            return ::SetThreadDesktop(desktop) != FALSE;
        if (deadline.Passed())
            return false;
        ::Sleep(kPollMs);
    }
}

// User and kernel time of the thread that owns the window: what drawing the board costs.
int SayCpu(HWND window) {
    const DWORD id = ::GetWindowThreadProcessId(window, nullptr);
    HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
    FILETIME created, exited, kernel, user;
    const bool known =
        thread != nullptr && ::GetThreadTimes(thread, &created, &exited, &kernel, &user);
    if (thread != nullptr)
        ::CloseHandle(thread);
    if (!known) {
        Say(L"the window's thread times cannot be read");
        return 1;
    }
    auto ticks = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    Say(std::to_wstring((ticks(kernel) + ticks(user)) / 10000));
    return 0;
}

int Usage() {
    Say(L"usage: tarvo-station-driver tiles|banner|start|stop|close|cpu|wait STATE COUNT "
        L"[--seconds N] [--desktop NAME]");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> words;
    std::wstring desktop;
    Deadline deadline;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--seconds" && i + 1 < argc)
            deadline.limitMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10)) * 1000;
        else if (arg == L"--desktop" && i + 1 < argc)
            desktop = argv[++i];
        else
            words.push_back(arg);
    }
    if (words.empty())
        return Usage();
    // Windows are found and reached on this thread's desktop, which may still be starting.
    if (!desktop.empty() && !JoinDesktop(desktop, deadline)) {
        Say(L"no desktop " + desktop);
        return 1;
    }
    HWND window = WaitForWindow(deadline);
    if (window == nullptr) {
        Say(L"no station window");
        return words[0] == L"close" ? 0 : 1;
    }
    const std::wstring& command = words[0];
    if (command == L"tiles" && words.size() == 1)
        return SayTiles(window);
    if (command == L"banner" && words.size() == 1)
        return SayBanner(window);
    if (command == L"start" && words.size() == 1)
        return Click(window, IDC_START, deadline);
    if (command == L"stop" && words.size() == 1)
        return Click(window, IDC_STOP, deadline);
    if (command == L"close" && words.size() == 1)
        return Close(window, deadline);
    if (command == L"cpu" && words.size() == 1)
        return SayCpu(window);
    if (command == L"wait" && words.size() == 3)
        return Wait(window, words[1], static_cast<int>(std::wcstol(words[2].c_str(), nullptr, 10)),
                    deadline);
    return Usage();
}
