#pragma once
// The main dialog: the one window of the program. It owns the run-time state: the image,
// the device link, the programming engine with the flags it shares with the worker, and
// the texts its controls show. Handlers live in files by subject:
//   tarvo_dlg.cpp           construction, data exchange, start-up, message map, chrome
//   tarvo_dlg_devices.cpp   the device list and the enabling rules
//   tarvo_dlg_image.cpp     the image file, Browse, activation, the last-file setting
//   tarvo_dlg_progress.cpp  the status line and progress bar
//   tarvo_dlg_run.cpp       Burn, Verify and closing the window

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "device/device_link.h"
#include "engine/programming_engine.h"
#include "system/file_system.h"
#include "image/image_file.h"
#include "resource.h"
#include "ui/framework/controls.h"
#include "ui/framework/dialog.h"
#include "ui/program_devices.h"
#include "ui/red_controls.h"
#include "ui/window_dpi.h"

// Posted by a worker to the main dialog: wparam a ProgressState, lparam a byte position.
constexpr UINT UWM_PROGRESS = WM_USER + 100;
// Posted by a worker to the main dialog behind the last progress message of its run:
// wparam the run's number.
constexpr UINT UWM_RUN_END = WM_USER + 101;

class CTarvoDlg : public CDialog, private EngineWindow {
  public:
    // REQUIRES: hidBackend, fileSystem and watcher (null when the system reports device
    // changes itself) outlive the dialog.
    CTarvoDlg(HidBackend& hidBackend, FileSystem& fileSystem, DeviceWatcher* watcher = nullptr);
    // Waits for a running worker before the window goes away.
    ~CTarvoDlg() override;

    // Control objects, attached by the first data exchange.
    CRedEdit m_editFilePath;
    CRedText m_textFileTime;
    CComboBox m_comboDevices;

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // Window chrome.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnDpiChanged(UINT dpi);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    // Enter produces IDOK whenever no push button has the focus: it must not close the window.
    void OnOkCommand() {}

    // Devices and enabling.
    void RefreshDeviceList();
    void UpdateControls();
    BOOL OnDeviceChange(UINT nEventType, DWORD_PTR dwData);

    // The image file and the last-file setting.
    void LoadImageFile();
    void OnBrowse();
    void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    void LoadLastFile();
    void SaveLastFile();

    // Status line and progress bar.
    LRESULT OnProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnRunEnd(WPARAM wParam);
    // The top of the bar's range in the running states.
    LPARAM RunningRange() const;
    // The last device went away and the status line shows "Idle": what the runs not yet
    // ended still have queued, or still post, of their running states is not shown.
    void HideUnfinishedRuns();

    // Runs and closing.
    void OnBurn();
    void OnVerify();
    void OnCancelCommand();

    // The engine's window side, called on the worker thread.
    void PostProgress(ProgressState state, std::int32_t position) override;
    void ShowBurnStoppedBox() override;
    void MarkRunEnd(std::uint64_t run) override;

    bool HasImage() const { return m_image.image != nullptr; }

    HICON m_hIcon;
    // The icon loaded for a monitor's scaling after a DPI change (m_hIcon then points to it).
    OwnedIcon m_scaledIcon;
    FileSystem& m_fileSystem;
    DeviceWatcher* m_pWatcher;
    DeviceLink m_link;
    // The busy, abort and device-present flags live in the engine, shared with the worker.
    ProgrammingEngine m_engine;
    // m_pImage (shared with a running worker, never changed in place), m_nLastFileTime and
    // what the loads remember.
    ImageLoadState m_image;
    CWnd* m_pProgress = nullptr;
    int m_nLastState = kProgressIdle;
    // Which running states the status line shows. A removal that leaves no device hides
    // those of every run whose end mark has not been handled yet (up to m_nLastHiddenRun);
    // m_bRunHidden until the end mark of the last of them arrives.
    std::uint64_t m_nLastEndedRun = 0;
    std::uint64_t m_nLastHiddenRun = 0;
    bool m_bRunHidden = false;
    // The window is closing: no more loads.
    bool m_bClosing = false;
    // The device opened by the last refresh that found one; none before that.
    std::optional<std::wstring> m_pszDevicePath;
    std::wstring m_strDevRevision;
    std::wstring m_strDevBuild;
    // The latest burn hand-over the device texts already account for: a refresh that read
    // the device after a burn ended wins over that burn's texts.
    std::uint64_t m_nDeviceTextsSerial = 0;
    std::wstring m_strFilePath;
    std::wstring m_strFileRevision;
    std::wstring m_strFileBuild;
    std::wstring m_strConfigPath;
    std::wstring m_strFileTime;
};
