#pragma once
// The station's face in the window program: it keeps what the station tells it under a lock,
// on the station's thread, and posts the window one message when there is news (never a
// second while one is pending). It touches no window itself.

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "station/station_loop.h"
#include "stationui/station_runner.h"

class PostingFace : public StationFace {
  public:
    PostingFace(HWND window, UINT message, std::wstring unwrittenRecordsPath)
        : window_(window), message_(message), unwrittenPath_(std::move(unwrittenRecordsPath)) {}

    bool ShowsBoard() const override { return true; }
    void Board(const StationBoard& board) override;
    void Event(StationEvent event, const StationSlot& slot, const std::string& detail) override;
    void Message(const std::string& line) override;
    void RecordLost(const std::string& error, bool first, const std::string& line) override;
    void Ended(const std::string& line) override;
    std::string StopText(StopReason reason) const override;
    int EndCode(const StationEnd& end) const override;

    // The station's thread, after it returned.
    void Finished(int endCode);
    // The window's thread: a copy of the news; the next change posts again.
    StationView Take();

  private:
    void Post();
    // Appends a record that could not be written to the file kept for them; false when that
    // failed too.
    bool KeepUnwritten(const std::string& line, std::string* error);

    HWND window_;
    UINT message_;
    std::wstring unwrittenPath_;
    std::mutex mutex_;
    StationView view_;
    std::atomic<bool> posted_{false};
};
