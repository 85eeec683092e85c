#pragma once
// The main window with its image file and settings in memory: Browse and the message boxes
// answered by the test, activation changes sent as WM_ACTIVATE.

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../unit/image/test_times.h"
#include "image/last_file.h"
#include "system/memory_file_system.h"
#include "main_dialog_fixture.h"
#include "resource.h"
#include "sim/sim_hid_backend.h"
#include "ui/framework/file_dialog.h"
#include "ui/framework/message_box.h"

class FileWindowDlg : public TestableTarvoDlg {
  public:
    FileWindowDlg(HidBackend& hidBackend, FileSystem& fileSystem)
        : TestableTarvoDlg(hidBackend, fileSystem) {}
    using CTarvoDlg::m_image;
    using CTarvoDlg::m_strConfigPath;
};

struct ShownBox {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};

constexpr wchar_t kStartDirectory[] = L"C:\\start";
constexpr wchar_t kSettingsPath[] = L"C:\\start\\zelfw.cfg";
constexpr wchar_t kRomPath[] = L"C:\\roms\\fw.rom";

// 2024-03-01 12:00:00 and 2024-03-02 08:30:15 UTC, shown in a zone one hour east of UTC.
inline const std::uint64_t kTime1 = UtcFileTime(2024, 3, 1, 12, 0, 0);
inline const std::uint64_t kTime2 = UtcFileTime(2024, 3, 2, 8, 30, 15);
constexpr wchar_t kTime1Text[] = L"2024-03-01, 13:00:00";
constexpr wchar_t kTime2Text[] = L"2024-03-02, 09:30:15";
constexpr std::uint64_t kZoneOffset = 60 * kFileTimeUnitsPerMinute;

// The four texts of the "Source file info" group: path, revision, build, time.
using FileTexts = std::array<std::wstring, 4>;

// An image of size bytes with the revision major.minor and the build in its header; the
// rest is a pattern that differs with the three numbers.
std::vector<std::uint8_t> RomImage(int major, int minor, int build, std::size_t size = 64);

class ImageFileWindowTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the window; showing it is its first activation, which loads the file.
    void OpenWindow();
    // Puts image at kRomPath, names it in the settings file and opens the window on it.
    void StartWithRom(std::vector<std::uint8_t> image, std::uint64_t time);
    // Ends the window as the user does (IDCANCEL) and destroys the dialog object.
    void CloseWindow();
    void AddDevice();

    // One activation change: WM_ACTIVATE with wParam (state, minimised).
    void Activate(WPARAM wParam = WA_ACTIVE);
    // Clicks Browse; the file dialog answers with choice, or is cancelled when none.
    void Browse(std::optional<std::wstring> choice);
    // A button's BN_CLICKED command, whether or not the button is enabled.
    void Click(int id);

    FileTexts ShownTexts() const;
    // Both red flags, and for each control that shows a text whether it is drawn red.
    void ExpectMarks(bool pathRed, bool timeRed);
    bool Enabled(int id) const { return ::IsWindowEnabled(Item(id)) != FALSE; }
    HWND Item(int id) const { return ::GetDlgItem(hwnd_, id); }
    void Pump() { PumpMessages(hwnd_); }

    SimHidBackend backend_;
    MemoryFileSystem files_;
    std::unique_ptr<FileWindowDlg> dlg_;
    HWND hwnd_ = nullptr;

    std::vector<ShownBox> boxes_;
    std::vector<std::pair<HWND, std::wstring>> browses_;  // owner and filter of each call
    std::optional<std::wstring> browseChoice_;

  private:
    MessageBoxHandler previousBoxHandler_;
    OpenFileHandler previousOpenHandler_;
};
