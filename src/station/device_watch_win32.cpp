/*
 * Turns Windows notifications about HID interfaces into a flag a station can wait on and a list of
 * removed interface paths it can collect. A private thread creates the window, registers it and
 * pumps its messages; the window procedure records a removal and then raises the flag, both under
 * the mutex that the waiting side also takes. Start must succeed before the watch is used, which
 * CreateHidInterfaceWatch sees to. Destruction closes the window through its message queue and
 * joins the thread.
 */
#include "station/device_watch_win32.h"

// clang-format off
#include <windows.h>
#include <dbt.h>
// clang-format on

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const wchar_t kWindowClass[] = L"TarvoCliDeviceWatch";

// The HID device-interface class (what HidD_GetHidGuid answers), as a constant so that this
// file needs nothing of hid.dll, which the programs bind only from System32 at run time.
const GUID kHidInterfaceClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// A message-only window on a thread of its own, registered for arrivals and removals of HID
// interfaces; each WM_DEVICECHANGE wakes the waiting station.
class HidInterfaceWatch : public DeviceWatch {
  public:
    // False when the window could not be made.
    bool Start() {
        // Windows hands a window's messages to the thread that created it, so Pump both makes the
        // window and runs the message loop.
        thread_ = std::thread([this] { Pump(); });
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits for startDone_, not for a window, because Pump sets it on failure too; a wait for
        // window_ would then never end.
        started_.wait(lock, [this] { return startDone_; });
        return window_ != nullptr;
    }

    ~HidInterfaceWatch() override {
        // DestroyWindow works only on the thread that made the window, so the close is posted:
        // WM_CLOSE destroys it, WM_DESTROY posts the quit message, GetMessageW returns 0 and Pump
        // ends. After a failed start there is no window, but the thread still has to be joined.
        if (window_ != nullptr)
            ::PostMessageW(window_, WM_CLOSE, 0, 0);
        if (thread_.joinable())
            thread_.join();
    }

    bool WaitForChange(std::chrono::milliseconds timeout) override {
        // pending_ stays set until it is taken here, so a change between two calls ends the next
        // wait at once, and several changes before a call come back as a single true.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, timeout, [this] { return pending_; });
        const bool changed = pending_;
        pending_ = false;
        return changed;
    }

    // The path names the device instance: a plug of its own.
    std::vector<PlugRemoval> TakeRemovals() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(removed_, {});
    }

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Still null for messages that arrive during CreateWindowExW, since MakeWindow stores the
        // pointer only afterwards.
        auto* self =
            reinterpret_cast<HidInterfaceWatch*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
            case WM_DEVICECHANGE:
                // The path is stored before the signal, so a station woken by this removal finds
                // it in TakeRemovals.
                if (self != nullptr && wParam == DBT_DEVICEREMOVECOMPLETE)
                    self->NoteRemoval(reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam));
                if (self != nullptr &&
                    (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE ||
                     wParam == DBT_DEVNODES_CHANGED))
                    self->Signal();
                return TRUE;
            case WM_CLOSE:
                ::DestroyWindow(window);
                return 0;
            case WM_DESTROY:
                ::PostQuitMessage(0);
                return 0;
            default:
                return ::DefWindowProcW(window, message, wParam, lParam);
        }
    }

    // The interface path a removal names (the path SetupAPI lists the interface under).
    void NoteRemoval(const DEV_BROADCAST_HDR* header) {
        // dbcc_name belongs to the device-interface form of the broadcast; other types share just
        // the header, so the cast has to wait for this check.
        if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
            return;
        const auto* removed = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
        std::lock_guard<std::mutex> lock(mutex_);
        removed_.push_back(PlugRemoval{removed->dbcc_name, std::string()});
    }

    void Signal() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_ = true;
        }
        changed_.notify_all();
    }

    HWND MakeWindow() {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        ::RegisterClassExW(&windowClass);  // fails harmlessly when already registered
        HWND window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        windowClass.hInstance, nullptr);
        if (window == nullptr)
            return nullptr;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kHidInterfaceClass;
        notification_ = ::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        return window;
    }

    void Pump() {
        HWND window = MakeWindow();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            window_ = window;
            startDone_ = true;
        }
        started_.notify_all();
        if (window == nullptr)
            return;
        MSG message;
        // GetMessageW gives 0 for the quit message and -1 for an error; the comparison ends the
        // loop on both.
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (notification_ != nullptr)
            ::UnregisterDeviceNotification(notification_);
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable changed_;
    bool startDone_ = false;
    bool pending_ = false;
    HWND window_ = nullptr;
    HDEVNOTIFY notification_ = nullptr;
    std::vector<PlugRemoval> removed_;
};

}  // namespace

std::unique_ptr<DeviceWatch> CreateHidInterfaceWatch() {
    auto watch = std::make_unique<HidInterfaceWatch>();
    if (!watch->Start())
        return nullptr;
    return watch;
}
