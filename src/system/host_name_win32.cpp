/*
 * Asks Windows for the DNS host name as UTF-8; on success size is the length without the
 * terminator.
 */
#include <windows.h>

#include "system/host_name.h"
#include "text/utf8.h"

std::string HostName() {
    wchar_t name[256] = {};
    DWORD size = 256;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return {};
    return WideToUtf8(std::wstring(name, size));
}
