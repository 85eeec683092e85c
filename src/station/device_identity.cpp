#include "station/device_identity.h"

#include "device/hid_report.h"

const char* ModeName(int mode) {
    return mode == kModeOutputInput ? "output/input" : "feature";
}

DeviceIdentity IdentityOf(const ListedDevice& device) {
    DeviceIdentity identity;
    identity.index = device.index;
    identity.path = device.node->path;
    identity.vendorId = device.VendorId();
    identity.productId = device.ProductId();
    identity.mode = device.node->mode;
    identity.hasSerialNumber = device.hasSerialNumber;
    identity.serialNumber = device.serialNumber;
    identity.port = device.port;
    return identity;
}
