#pragma once
// The real tarvo-station.exe, started on a station file and driven from this process as an
// operator would: Start, Stop, what each tile and the banner show, the close box.

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

// One tile as its window text gives it: "name\tstate\tserial\treason".
struct TileText {
    std::wstring name;
    std::wstring state;
    std::wstring serial;
    std::wstring reason;
};

class StationWindow {
  public:
    // Starts the program in workDir with the station file as its argument and waits until
    // its window is shown. Check IsRunning() afterwards.
    StationWindow(const std::wstring& program, const std::wstring& workDir,
                  const std::wstring& stationFile);
    // Closes the window as its close box does and waits for the process to end.
    ~StationWindow();
    StationWindow(const StationWindow&) = delete;
    StationWindow& operator=(const StationWindow&) = delete;

    bool IsRunning() const { return window_ != nullptr; }
    std::vector<TileText> Tiles() const;
    // The banner's text; empty while it is hidden.
    std::wstring Banner() const;
    // Clicks the button once it is enabled; false when it stays disabled.
    bool Click(int id, std::chrono::milliseconds timeout) const;
    // Waits until count tiles show state; false on a timeout.
    bool WaitForTiles(const std::wstring& state, int count,
                      std::chrono::milliseconds timeout) const;
    // Closes the window and waits for the process; false when it did not end in time.
    bool Close();

  private:
    PROCESS_INFORMATION process_ = {};
    HWND window_ = nullptr;
};
