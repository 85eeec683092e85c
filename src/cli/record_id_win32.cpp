#include <windows.h>

#include <bcrypt.h>

#include "cli/record_id.h"

bool SystemRandomBytes(unsigned char* bytes, std::size_t count) {
    return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}
