#include "station/device_watch_linux.h"

#include <libudev.h>
#include <poll.h>

#include <cstring>
#include <utility>

#include "text/utf8.h"

namespace {

// A udev monitor on the hidraw subsystem: a socket that becomes readable with each add or
// remove. Used by the station's main thread only (libudev objects are not thread-safe).
class HidrawWatch : public DeviceWatch {
  public:
    HidrawWatch(udev* context, udev_monitor* monitor) : context_(context), monitor_(monitor) {}
    ~HidrawWatch() override {
        udev_monitor_unref(monitor_);
        udev_unref(context_);
    }

    bool WaitForChange(std::chrono::milliseconds timeout) override {
        pollfd entry = {udev_monitor_get_fd(monitor_), POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
            return false;
        // Take every pending event: one enumeration covers them all.
        bool changed = false;
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            const char* action = udev_device_get_action(device);
            const char* node = udev_device_get_devnode(device);
            std::wstring path;
            if (action != nullptr && node != nullptr && std::strcmp(action, "remove") == 0 &&
                DecodeUtf8(node, &path))
                removed_.push_back(std::move(path));
            udev_device_unref(device);
            changed = true;
        }
        return changed;
    }

    std::vector<std::wstring> TakeRemovedPaths() override { return std::exchange(removed_, {}); }

  private:
    udev* context_;
    udev_monitor* monitor_;
    std::vector<std::wstring> removed_;
};

}  // namespace

std::unique_ptr<DeviceWatch> CreateHidrawWatch() {
    udev* context = udev_new();
    if (context == nullptr)
        return nullptr;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor != nullptr)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<HidrawWatch>(context, monitor);
}
