// Control objects and their windows: an object lets go of its control while the control
// still exists, so no window goes with our property still on it.

#include <windows.h>

#include <gtest/gtest.h>

#include <map>

#include "main_dialog_fixture.h"
#include "resource.h"

namespace {

// For each window destroyed on this thread: whether an object was still attached to it
// when it got WM_NCDESTROY (seen before its procedure handles the message).
std::map<HWND, bool> g_attachedAtNcDestroy;

LRESULT CALLBACK RecordNcDestroy(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_NCDESTROY) {
        g_attachedAtNcDestroy[message->hwnd] = CWnd::FromHandlePermanent(message->hwnd) != nullptr;
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(MainDialogTest, ControlObjectsLetGoBeforeTheirWindowsAreDestroyed) {
    const int ids[] = {IDC_FILE_PATH, IDC_FILE_TIME, IDC_DEVICE_LIST};
    std::map<int, HWND> controls;
    for (int id : ids) {
        controls[id] = Item(id);
        ASSERT_NE(CWnd::FromHandlePermanent(controls[id]), nullptr) << id;
    }

    g_attachedAtNcDestroy.clear();
    HHOOK hook =
        ::SetWindowsHookExW(WH_CALLWNDPROC, RecordNcDestroy, nullptr, ::GetCurrentThreadId());
    ::SendMessageW(hwnd_, WM_COMMAND, IDCANCEL, 0);
    Pump();
    ::UnhookWindowsHookEx(hook);

    ASSERT_FALSE(IsOpen());
    for (int id : ids) {
        SCOPED_TRACE(testing::Message() << "control " << id);
        ASSERT_EQ(g_attachedAtNcDestroy.count(controls[id]), 1u) << "not destroyed";
        EXPECT_FALSE(g_attachedAtNcDestroy[controls[id]]);
    }
    EXPECT_EQ(dlg_->m_editFilePath.m_hWnd, nullptr);
    EXPECT_EQ(dlg_->m_textFileTime.m_hWnd, nullptr);
    EXPECT_EQ(dlg_->m_comboDevices.m_hWnd, nullptr);
}

}  // namespace
