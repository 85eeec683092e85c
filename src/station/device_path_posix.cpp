/*
 * Decides whether two paths mean one device: a match by SamePath is enough, otherwise both must
 * lead to character devices with the same device number.
 */
#include <sys/stat.h>

#include "station/device_path.h"
#include "station/selection.h"
#include "text/utf8.h"

namespace {

bool DeviceNumber(const std::wstring& path, dev_t* number) {
    std::string native;
    struct stat status;
    // stat follows symlinks, so a udev link yields the number of the node it points to.
    if (!EncodeUtf8(path, &native) || stat(native.c_str(), &status) != 0 ||
        !S_ISCHR(status.st_mode)) {
        return false;
    }
    *number = status.st_rdev;
    return true;
}

}  // namespace

bool NamesSameDevice(const std::wstring& given, const std::wstring& path) {
    if (SamePath(given, path))
        return true;
    dev_t a = 0;
    dev_t b = 0;
    return DeviceNumber(given, &a) && DeviceNumber(path, &b) && a == b;
}
