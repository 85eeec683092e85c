#pragma once
// The real main dialog, created modeless and driven with messages.

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "system/memory_file_system.h"
#include "sim/sim_hid_backend.h"
#include "ui/tarvo_dlg.h"
#include "ui_test_support.h"

// Opens the fields and handlers of the dialog to the tests.
class TestableTarvoDlg : public CTarvoDlg {
  public:
    using CTarvoDlg::CTarvoDlg;
    using CTarvoDlg::m_hIcon;
    using CTarvoDlg::m_strDevBuild;
    using CTarvoDlg::m_strDevRevision;
    using CTarvoDlg::m_strFileBuild;
    using CTarvoDlg::m_strFilePath;
    using CTarvoDlg::m_strFileRevision;
    using CTarvoDlg::m_strFileTime;
};

class MainDialogTest : public testing::Test {
  protected:
    void SetUp() override {
        dlg_ = std::make_unique<TestableTarvoDlg>(backend_, files_);
        ASSERT_TRUE(dlg_->Create());
        hwnd_ = dlg_->m_hWnd;
        Pump();
    }
    void TearDown() override {
        dlg_.reset();
        Pump();
    }

    void Pump() { PumpMessages(hwnd_); }
    HWND Item(int id) const { return ::GetDlgItem(hwnd_, id); }
    bool IsOpen() const { return ::IsWindow(hwnd_) != FALSE; }

    // The dialog's devices and files: simulated, so that each test sets up its own.
    SimHidBackend backend_;
    MemoryFileSystem files_;
    std::unique_ptr<TestableTarvoDlg> dlg_;
    HWND hwnd_ = nullptr;
};
