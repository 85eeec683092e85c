// The colour handler: red text exactly for the flagged path edit and time text, black for
// them otherwise, default colours elsewhere, and the default brush always.

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "main_dialog_fixture.h"
#include "resource.h"
#include "ui/red_controls.h"

namespace {

constexpr COLORREF kSentinel = RGB(1, 2, 3);

struct ColourResult {
    HBRUSH brush;
    COLORREF text;
};

ColourResult SendCtlColor(HWND target, UINT message, HWND control, bool defaultOnly) {
    HDC dc = ::CreateCompatibleDC(nullptr);
    ::SetTextColor(dc, kSentinel);
    const WPARAM wParam = reinterpret_cast<WPARAM>(dc);
    const LPARAM lParam = reinterpret_cast<LPARAM>(control);
    LRESULT brush = defaultOnly ? ::DefWindowProcW(target, message, wParam, lParam)
                                : ::SendMessageW(target, message, wParam, lParam);
    ColourResult result{reinterpret_cast<HBRUSH>(brush), ::GetTextColor(dc)};
    ::DeleteDC(dc);
    return result;
}

std::vector<HWND> ChildrenAndSelf(HWND dialog) {
    std::vector<HWND> windows{dialog};
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        windows.push_back(child);
    }
    return windows;
}

TEST_F(MainDialogTest, CtlColorPaintsOnlyTheFlaggedControlsRed) {
    const HWND path = Item(IDC_FILE_PATH);
    const HWND time = Item(IDC_FILE_TIME);
    const std::vector<HWND> windows = ChildrenAndSelf(hwnd_);
    ASSERT_EQ(windows.size(), 24u);

    for (BOOL pathRed : {FALSE, TRUE}) {
        for (BOOL timeRed : {FALSE, TRUE}) {
            dlg_->m_editFilePath.m_bRed = pathRed;
            dlg_->m_textFileTime.m_bRed = timeRed;
            for (HWND window : windows) {
                for (UINT message = WM_CTLCOLORMSGBOX; message <= WM_CTLCOLORSTATIC; ++message) {
                    SCOPED_TRACE(testing::Message()
                                 << "path red " << pathRed << ", time red " << timeRed
                                 << ", control " << ::GetDlgCtrlID(window) << ", message 0x"
                                 << std::hex << message);
                    const ColourResult got = SendCtlColor(hwnd_, message, window, false);
                    const ColourResult standard = SendCtlColor(hwnd_, message, window, true);
                    EXPECT_EQ(got.brush, standard.brush);
                    EXPECT_NE(got.brush, nullptr);
                    if (window == path) {
                        EXPECT_EQ(got.text, pathRed ? RGB(255, 0, 0) : RGB(0, 0, 0));
                    } else if (window == time) {
                        EXPECT_EQ(got.text, timeRed ? RGB(255, 0, 0) : RGB(0, 0, 0));
                    } else {
                        EXPECT_EQ(got.text, standard.text);
                    }
                }
            }
        }
    }
}

// A colour message may come without a control handle: it gets the default handling.
TEST_F(MainDialogTest, CtlColorWithoutAControlGetsTheDefault) {
    for (UINT message = WM_CTLCOLORMSGBOX; message <= WM_CTLCOLORSTATIC; ++message) {
        SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << message);
        const ColourResult got = SendCtlColor(hwnd_, message, nullptr, false);
        const ColourResult standard = SendCtlColor(hwnd_, message, nullptr, true);
        EXPECT_EQ(got.brush, standard.brush);
        EXPECT_EQ(got.text, standard.text);
    }
}

// Setting a flag repaints the control at once in the new colour.
TEST_F(MainDialogTest, FlaggedControlsRepaintInRed) {
    dlg_->m_strFilePath = L"C:\\roms\\HHHH.rom";
    dlg_->m_strFileTime = L"2024-01-01, 00:00:00 HHHH";
    dlg_->UpdateData(FALSE);
    // The first activation found no file at the empty path and marked it.
    SetRedFlag(dlg_->m_editFilePath, FALSE);
    Pump();
    EXPECT_EQ(RedPixels(Item(IDC_FILE_PATH)), 0);
    EXPECT_EQ(RedPixels(Item(IDC_FILE_TIME)), 0);

    SetRedFlag(dlg_->m_editFilePath, TRUE);
    EXPECT_GT(RedPixels(Item(IDC_FILE_PATH)), 0);
    EXPECT_EQ(RedPixels(Item(IDC_FILE_TIME)), 0);

    SetRedFlag(dlg_->m_textFileTime, TRUE);
    SetRedFlag(dlg_->m_editFilePath, FALSE);
    EXPECT_EQ(RedPixels(Item(IDC_FILE_PATH)), 0);
    EXPECT_GT(RedPixels(Item(IDC_FILE_TIME)), 0);
}

}  // namespace
