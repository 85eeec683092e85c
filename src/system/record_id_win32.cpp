#include <windows.h>

#include <ntsecapi.h>

#include "system/record_id.h"

// RtlGenRandom lives in advapi32, a Known DLL; bcrypt.dll is not one, and a program that
// imported it would look for it beside itself first.
bool SystemRandomBytes(unsigned char* bytes, std::size_t count) {
    return RtlGenRandom(bytes, static_cast<ULONG>(count)) != FALSE;
}
