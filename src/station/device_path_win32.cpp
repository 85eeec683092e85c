/*
 * Leaves the whole decision to SamePath, which gets the two texts unchanged.
 */
#include "station/device_path.h"
#include "station/selection.h"

bool NamesSameDevice(const std::wstring& given, const std::wstring& path) {
    return SamePath(given, path);
}
