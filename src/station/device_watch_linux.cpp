#include "station/device_watch_linux.h"

#include <libudev.h>
#include <poll.h>

#include <cctype>
#include <cstring>
#include <map>
#include <utility>

#include "text/utf8.h"

namespace {

// The USB device number of the device behind a hidraw device udev knows (sysfs `devnum` of
// its USB device): the kernel numbers every enumeration anew. Empty where there is none.
std::string UsbDevnum(udev_device* hidraw) {
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
    const char* value = usb != nullptr ? udev_device_get_sysattr_value(usb, "devnum") : nullptr;
    std::string devnum = value != nullptr ? value : "";
    while (!devnum.empty() && std::isspace(static_cast<unsigned char>(devnum.back())))
        devnum.pop_back();
    return devnum;
}

// A udev monitor on the hidraw subsystem: a socket that becomes readable with each add or
// remove. Used by the station's main thread only (libudev objects are not thread-safe).
// A remove comes when sysfs has gone: the plug's number is known from its add (or from the
// listing at start), by the device's sysfs path.
class HidrawWatch : public DeviceWatch {
  public:
    HidrawWatch(udev* context, udev_monitor* monitor) : context_(context), monitor_(monitor) {
        NotePresent();
    }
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
            Note(device);
            udev_device_unref(device);
            changed = true;
        }
        return changed;
    }

    std::vector<PlugRemoval> TakeRemovals() override { return std::exchange(removed_, {}); }

  private:
    void Note(udev_device* device) {
        const char* action = udev_device_get_action(device);
        const char* syspath = udev_device_get_syspath(device);
        if (action == nullptr || syspath == nullptr)
            return;
        if (std::strcmp(action, "add") == 0) {
            devnums_[syspath] = UsbDevnum(device);
            return;
        }
        if (std::strcmp(action, "remove") != 0)
            return;
        const char* node = udev_device_get_devnode(device);
        PlugRemoval removal;
        const auto known = devnums_.find(syspath);
        if (known != devnums_.end()) {
            removal.plugNumber = known->second;
            devnums_.erase(known);
        }
        if (node != nullptr && DecodeUtf8(node, &removal.path))
            removed_.push_back(std::move(removal));
    }

    void NotePresent() {
        udev_enumerate* enumerate = udev_enumerate_new(context_);
        if (enumerate == nullptr)
            return;
        udev_enumerate_add_match_subsystem(enumerate, "hidraw");
        udev_enumerate_scan_devices(enumerate);
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
            const char* syspath = udev_list_entry_get_name(entry);
            udev_device* device = udev_device_new_from_syspath(context_, syspath);
            if (device == nullptr)
                continue;
            devnums_[syspath] = UsbDevnum(device);
            udev_device_unref(device);
        }
        udev_enumerate_unref(enumerate);
    }

    udev* context_;
    udev_monitor* monitor_;
    std::map<std::string, std::string> devnums_;  // by sysfs path, of the hidraw devices seen
    std::vector<PlugRemoval> removed_;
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
