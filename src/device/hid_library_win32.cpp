#include "device/hid_library_win32.h"

#include "system/system_library_win32.h"

namespace {

template <typename Function>
bool Bind(HMODULE module, const wchar_t* dll, const char* name, Function* function,
          std::wstring* error) {
    if (BindExport(module, name, function)) {
        return true;
    }
    *error = std::wstring(dll) + L" in the Windows system folder lacks " +
             std::wstring(name, name + std::char_traits<char>::length(name));
    return false;
}

// Every function, or false with *error naming the first one missing.
bool BindAll(HMODULE hid, HMODULE setupapi, HidLibrary* library, std::wstring* error) {
    HidLibrary bound;
    const bool complete =
        Bind(hid, L"hid.dll", "HidD_GetHidGuid", &bound.getHidGuid, error) &&
        Bind(hid, L"hid.dll", "HidD_GetAttributes", &bound.getAttributes, error) &&
        Bind(hid, L"hid.dll", "HidD_GetPreparsedData", &bound.getPreparsedData, error) &&
        Bind(hid, L"hid.dll", "HidD_FreePreparsedData", &bound.freePreparsedData, error) &&
        Bind(hid, L"hid.dll", "HidP_GetCaps", &bound.getCaps, error) &&
        Bind(hid, L"hid.dll", "HidD_GetSerialNumberString", &bound.getSerialNumberString, error) &&
        Bind(hid, L"hid.dll", "HidD_SetOutputReport", &bound.setOutputReport, error) &&
        Bind(hid, L"hid.dll", "HidD_GetInputReport", &bound.getInputReport, error) &&
        Bind(hid, L"hid.dll", "HidD_SetFeature", &bound.setFeature, error) &&
        Bind(hid, L"hid.dll", "HidD_GetFeature", &bound.getFeature, error) &&
        Bind(setupapi, L"setupapi.dll", "SetupDiGetClassDevsW", &bound.getClassDevs, error) &&
        Bind(setupapi, L"setupapi.dll", "SetupDiEnumDeviceInterfaces", &bound.enumDeviceInterfaces,
             error) &&
        Bind(setupapi, L"setupapi.dll", "SetupDiGetDeviceInterfaceDetailW",
             &bound.getDeviceInterfaceDetail, error) &&
        Bind(setupapi, L"setupapi.dll", "SetupDiDestroyDeviceInfoList",
             &bound.destroyDeviceInfoList, error);
    if (complete) {
        // Optional: without them only the USB port stays unknown.
        if (!BindExport(setupapi, "SetupDiCreateDeviceInfoList", &bound.createDeviceInfoList) ||
            !BindExport(setupapi, "SetupDiOpenDeviceInterfaceW", &bound.openDeviceInterface) ||
            !BindExport(setupapi, "CM_Get_Parent", &bound.getParent) ||
            !BindExport(setupapi, "CM_Get_DevNode_Registry_PropertyW",
                        &bound.getDevNodeRegistryProperty)) {
            bound.createDeviceInfoList = nullptr;
        }
        *library = bound;
    }
    return complete;
}

}  // namespace

bool LoadHidLibrary(HidLibrary* library, std::wstring* error) {
    std::wstring why;
    HMODULE hid = LoadSystem32Library(L"hid.dll", &why);
    HMODULE setupapi = hid != nullptr ? LoadSystem32Library(L"setupapi.dll", &why) : nullptr;
    if (setupapi == nullptr || !BindAll(hid, setupapi, library, &why)) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    }
    return true;
}
