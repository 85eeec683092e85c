// The main window as the framework builds it: placement, font, the field-to-control
// transfer and the control objects attached to their windows.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main_dialog_fixture.h"
#include "resource.h"

namespace {

TEST_F(MainDialogTest, OpensVisibleAndCentredOnTheWorkArea) {
    EXPECT_TRUE(::IsWindowVisible(hwnd_));
    EXPECT_EQ(WindowText(hwnd_), L"ZEL USB Audio Device Tarvo");
    RECT window;
    ::GetWindowRect(hwnd_, &window);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    EXPECT_NEAR(window.left + window.right, monitor.rcWork.left + monitor.rcWork.right, 2);
    EXPECT_NEAR(window.top + window.bottom, monitor.rcWork.top + monitor.rcWork.bottom, 2);
}

// "MS Shell Dlg" with DS_SHELLFONT resolves to Tahoma, 8 points.
TEST_F(MainDialogTest, UsesTheShellDialogFont) {
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(hwnd_, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    HDC dc = ::GetDC(hwnd_);
    HGDIOBJ old = ::SelectObject(dc, font);
    std::vector<BYTE> buffer(::GetOutlineTextMetricsW(dc, 0, nullptr));
    ASSERT_FALSE(buffer.empty());
    auto* metrics = reinterpret_cast<OUTLINETEXTMETRICW*>(buffer.data());
    ::GetOutlineTextMetricsW(dc, UINT(buffer.size()), metrics);
    LOGFONTW logFont = {};
    ::GetObjectW(font, sizeof(logFont), &logFont);
    const int pixelsPerInch = ::GetDeviceCaps(dc, LOGPIXELSY);
    ::SelectObject(dc, old);
    ::ReleaseDC(hwnd_, dc);
    // The family of the font actually used, not the name asked for.
    const auto* family =
        reinterpret_cast<const wchar_t*>(buffer.data() + UINT_PTR(metrics->otmpFamilyName));
    EXPECT_STREQ(family, L"Tahoma");
    EXPECT_EQ(-logFont.lfHeight, MulDiv(8, pixelsPerInch, 72));
}

// UpdateData(FALSE) shows each field in its own control; TRUE is refused and reads nothing.
TEST_F(MainDialogTest, UpdateDataShowsEveryBoundField) {
    struct Binding {
        std::wstring TestableTarvoDlg::*field;
        int control;
    };
    const Binding bindings[] = {
        {&TestableTarvoDlg::m_strDevRevision, IDC_DEV_REVISION},
        {&TestableTarvoDlg::m_strDevBuild, IDC_DEV_BUILD},
        {&TestableTarvoDlg::m_strFilePath, IDC_FILE_PATH},
        {&TestableTarvoDlg::m_strFileRevision, IDC_FILE_REVISION},
        {&TestableTarvoDlg::m_strFileBuild, IDC_FILE_BUILD},
        {&TestableTarvoDlg::m_strFileTime, IDC_FILE_TIME},
    };
    for (const Binding& binding : bindings) {
        dlg_.get()->*binding.field = L"text of " + std::to_wstring(binding.control);
    }
    EXPECT_TRUE(dlg_->UpdateData(FALSE));
    for (const Binding& binding : bindings) {
        EXPECT_EQ(WindowText(Item(binding.control)),
                  L"text of " + std::to_wstring(binding.control));
    }

    ::SetWindowTextW(Item(IDC_FILE_PATH), L"typed");
    EXPECT_FALSE(dlg_->UpdateData(TRUE));
    EXPECT_EQ(dlg_->m_strFilePath, L"text of " + std::to_wstring(IDC_FILE_PATH));
    // Untouched by the exchange: the status line and the hidden serial edit.
    EXPECT_EQ(WindowText(Item(IDC_STATUS)), L"Idle");
    EXPECT_EQ(WindowText(Item(IDC_SERIAL)), L"");
}

TEST_F(MainDialogTest, ControlObjectsAreAttachedToTheirWindowsOnly) {
    EXPECT_EQ(CWnd::FromHandlePermanent(Item(IDC_FILE_PATH)), &dlg_->m_editFilePath);
    EXPECT_EQ(CWnd::FromHandlePermanent(Item(IDC_FILE_TIME)), &dlg_->m_textFileTime);
    EXPECT_EQ(CWnd::FromHandlePermanent(Item(IDC_DEVICE_LIST)), &dlg_->m_comboDevices);
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd_), dlg_.get());
    for (int id : {IDC_BURN, IDC_VERIFY, IDC_STATUS, IDC_PROGRESS, IDC_SERIAL, IDC_BROWSE,
                   IDC_DEV_REVISION, IDC_DEV_BUILD, IDC_FILE_REVISION, IDC_FILE_BUILD}) {
        EXPECT_EQ(CWnd::FromHandlePermanent(Item(id)), nullptr) << id;
    }

    // Closing the window detaches them.
    ::SendMessageW(hwnd_, WM_COMMAND, IDCANCEL, 0);
    Pump();
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(dlg_->m_hWnd, nullptr);
    EXPECT_EQ(dlg_->m_editFilePath.m_hWnd, nullptr);
    EXPECT_EQ(dlg_->m_textFileTime.m_hWnd, nullptr);
    EXPECT_EQ(dlg_->m_comboDevices.m_hWnd, nullptr);
}

}  // namespace
