#include "hidraw_fixture.h"

#include <dirent.h>

#include <cstdlib>

int OpenDescriptors() {
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(directory)) {
        count += entry->d_name[0] != '.';
    }
    closedir(directory);
    return count - 1;  // the directory's own descriptor
}

int NodeNumber(const std::string& node) {
    const std::size_t digits = node.find_last_not_of("0123456789") + 1;
    return digits < node.size() ? std::atoi(node.c_str() + digits) : -1;
}
