#pragma once
// The real station window, created modeless over simulated devices kept as folders in a
// fresh folder of its own, and driven with the messages a user's clicks send.

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stationui/station_runner.h"
#include "stationui/station_wnd.h"

// A station's folder: its image, station file, records and device folders.
class StationFolder {
  public:
    // name: the folder's own name (UTF-8), made fresh under the temporary folder.
    explicit StationFolder(const std::string& name = "tarvo-station");
    ~StationFolder();
    StationFolder(const StationFolder&) = delete;
    StationFolder& operator=(const StationFolder&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path Devices() const { return root_ / "devices"; }
    // The whole path of a name in the folder (UTF-8; '/' between folders).
    std::wstring Wide(const std::string& utf8Name) const { return Path(utf8Name).wstring(); }
    std::filesystem::path Path(const std::string& utf8Name) const;

    // A 32 KiB image, revision 3.2, build 517; its SHA-256.
    std::string WriteImage(const std::string& name);
    void Write(const std::string& name, const std::string& text) const;
    // A simulated device in devices/<name> with these device.cfg lines.
    void AddDevice(const std::string& name, const std::string& config) const;
    void Unplug(const std::string& name) const;
    // Every record of a records file, in order; empty when there is none.
    std::vector<nlohmann::json> Records(const std::string& name = "records.jsonl") const;
    // The requests a device received.
    std::string Transcript(const std::string& name) const;

  private:
    std::filesystem::path root_;
};

class StationWindowTest : public testing::Test {
  protected:
    void TearDown() override;

    // Opens the window on stationFile (empty: the one the last-station setting names).
    void Open(const std::wstring& stationFile);
    void Click(int id);
    // Handles the window's messages until done() holds or a minute has passed.
    bool PumpUntil(const std::function<bool()>& done);

    HWND Item(int id) const { return ::GetDlgItem(hwnd_, id); }
    std::vector<std::wstring> Tiles() const;
    int TilesShowing(const std::wstring& word) const;
    // The banner's text; empty when it is hidden.
    std::wstring Banner() const;
    bool Running() const { return runner_ && runner_->Running(); }

    StationFolder folder_;
    std::unique_ptr<StationRunner> runner_;
    std::unique_ptr<CStationWnd> wnd_;
    HWND hwnd_ = nullptr;
};

// One step of a modal conversation: when the dialog with this caption is up, act on it.
struct ModalStep {
    std::wstring caption;
    std::function<void(HWND)> act;  // ends by closing the dialog (or opening the next one)
};
// Runs run (which opens modal dialogs of this thread) and takes the steps in order as their
// dialogs appear; true when every step was taken. A dialog left open after its step is ended
// by force, so that a fault cannot hang the test.
bool DriveModal(const std::vector<ModalStep>& steps, const std::function<void()>& run);

// "A1\tOK - remove\tSN1\t" split at its tabs.
std::vector<std::wstring> TileFields(const std::wstring& text);
