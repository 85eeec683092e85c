/*
 * Asks gethostname, holding back one zero byte so that a cut name still ends.
 */
#include <unistd.h>

#include "system/host_name.h"

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}
