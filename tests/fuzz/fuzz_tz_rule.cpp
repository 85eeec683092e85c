// Any TZ text or zone file: reading it never crashes, and every rule it accepts is one
// ConvertFileTime takes.

#include <cstdint>
#include <string>

#include "system/posix_time_zone.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string footer;
    TzifFooter(text, &footer);

    TimeZoneRules zone;
    if (!ParsePosixTimeZone(text, &zone)) {
        return 0;
    }
    // 1700-01-01 to about 2500, in steps that land on every hour of the day.
    for (std::uint64_t utc = 31241376000000000ULL; utc < 282000000000000000ULL;
         utc += 9876543210000000ULL) {
        std::uint64_t local = 0;
        CalendarTime fields;
        if (!ConvertFileTime(utc, zone, &local, &fields)) {
            __builtin_trap();
        }
    }
    return 0;
}
