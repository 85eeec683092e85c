#include "device/hidraw_udev.h"

#include <dirent.h>
#include <libudev.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <memory>
#include <utility>

#include "device/usb_port.h"

namespace {

// A udev context and device of our own per call: libudev objects must not be shared
// between threads.
struct UdevDeleter {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
    void operator()(udev_enumerate* enumerate) const { udev_enumerate_unref(enumerate); }
};
using Udev = std::unique_ptr<udev, UdevDeleter>;
using UdevDevice = std::unique_ptr<udev_device, UdevDeleter>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, UdevDeleter>;

UdevDevice CharDevice(udev* context, dev_t device) {
    return UdevDevice(udev_device_new_from_devnum(context, 'c', device));
}

bool IsHidraw(udev_device* device) {
    const char* subsystem = udev_device_get_subsystem(device);
    return subsystem != nullptr && std::strcmp(subsystem, "hidraw") == 0;
}

// The node number: 10 for hidraw10; nodes without one go last.
unsigned long NodeNumber(udev_device* device) {
    const char* number = udev_device_get_sysnum(device);
    return number != nullptr ? std::strtoul(number, nullptr, 10) : ~0ul;
}

// The parent of the hidraw node with this subsystem (and devtype, when given); owned by the
// node. Null when udev does not know the node as a hidraw node.
udev_device* ParentOf(udev_device* node, const char* subsystem, const char* devtype) {
    return node != nullptr && IsHidraw(node)
               ? udev_device_get_parent_with_subsystem_devtype(node, subsystem, devtype)
               : nullptr;
}

bool Equals(const char* value, const char* expected) {
    return value != nullptr && std::strcmp(value, expected) == 0;
}

}  // namespace

std::vector<std::string> ListHidrawNodes() {
    std::vector<std::pair<unsigned long, std::string>> nodes;
    Udev context(udev_new());
    UdevEnumerate enumerate(context ? udev_enumerate_new(context.get()) : nullptr);
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0) {
        return {};
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        UdevDevice device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        const char* node = device ? udev_device_get_devnode(device.get()) : nullptr;
        if (node != nullptr) {
            nodes.emplace_back(NodeNumber(device.get()), node);
        }
    }
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::string> paths;
    for (auto& node : nodes) {
        paths.push_back(std::move(node.second));
    }
    return paths;
}

bool IsHidrawDevice(dev_t device) {
    Udev context(udev_new());
    UdevDevice node(context ? CharDevice(context.get(), device) : nullptr);
    return node && IsHidraw(node.get());
}

bool HidrawUniq(dev_t device, std::string* uniq) {
    Udev context(udev_new());
    UdevDevice node(context ? CharDevice(context.get(), device) : nullptr);
    if (!node || !IsHidraw(node.get())) {
        return false;
    }
    // The parent is owned by the node.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(node.get(), "hid", nullptr);
    const char* value = hid != nullptr ? udev_device_get_property_value(hid, "HID_UNIQ") : nullptr;
    if (value == nullptr) {
        return false;
    }
    *uniq = value;
    return true;
}

bool HidrawIds(dev_t device, HidAttributes* ids) {
    Udev context(udev_new());
    UdevDevice node(context ? CharDevice(context.get(), device) : nullptr);
    udev_device* hid = ParentOf(node.get(), "hid", nullptr);
    const char* value = hid != nullptr ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
    // "BUS:VENDOR:PRODUCT", each in hex: 0003:00000A12:00000001.
    unsigned bus = 0;
    unsigned vendor = 0;
    unsigned product = 0;
    int used = 0;
    if (value == nullptr || std::sscanf(value, "%x:%x:%x%n", &bus, &vendor, &product, &used) != 3 ||
        value[used] != '\0' || vendor > 0xFFFF || product > 0xFFFF) {
        return false;
    }
    ids->vendorId = static_cast<std::uint16_t>(vendor);
    ids->productId = static_cast<std::uint16_t>(product);
    return true;
}

bool HidrawUsbPort(dev_t device, std::string* port) {
    Udev context(udev_new());
    UdevDevice node(context ? CharDevice(context.get(), device) : nullptr);
    udev_device* usbDevice = ParentOf(node.get(), "usb", "usb_device");
    const char* name = usbDevice != nullptr ? udev_device_get_sysname(usbDevice) : nullptr;
    // A root hub ("usb1") is no port.
    if (name == nullptr || !IsUsbPort(name)) {
        return false;
    }
    *port = name;
    return true;
}

bool HidrawUsbDevnum(dev_t device, std::string* devnum) {
    Udev context(udev_new());
    UdevDevice node(context ? CharDevice(context.get(), device) : nullptr);
    udev_device* usbDevice = ParentOf(node.get(), "usb", "usb_device");
    const char* value =
        usbDevice != nullptr ? udev_device_get_sysattr_value(usbDevice, "devnum") : nullptr;
    if (value == nullptr || *value == '\0') {
        return false;
    }
    *devnum = value;
    while (!devnum->empty() && std::isspace(static_cast<unsigned char>(devnum->back()))) {
        devnum->pop_back();
    }
    return !devnum->empty();
}

bool HidrawInterruptOut(dev_t device, bool* hasInterruptOut) {
    Udev context(udev_new());
    UdevDevice node(context ? CharDevice(context.get(), device) : nullptr);
    udev_device* usbInterface = ParentOf(node.get(), "usb", "usb_interface");
    const char* syspath = usbInterface != nullptr ? udev_device_get_syspath(usbInterface) : nullptr;
    DIR* folder = syspath != nullptr ? opendir(syspath) : nullptr;
    if (folder == nullptr) {
        return false;
    }
    *hasInterruptOut = false;
    while (const dirent* entry = readdir(folder)) {
        if (std::strncmp(entry->d_name, "ep_", 3) != 0) {
            continue;
        }
        const std::string endpoint = entry->d_name;
        if (Equals(udev_device_get_sysattr_value(usbInterface, (endpoint + "/direction").c_str()),
                   "out") &&
            Equals(udev_device_get_sysattr_value(usbInterface, (endpoint + "/type").c_str()),
                   "Interrupt")) {
            *hasInterruptOut = true;
        }
    }
    closedir(folder);
    return true;
}
