#include "station/syslog_frame.h"

#include "system/iso_time.h"

namespace {

// RFC 5424: HOSTNAME is 1 to 255 printable US-ASCII characters.
std::string SyslogHostName(const std::string& host) {
    if (host.empty())
        return "-";
    std::string name = host.substr(0, 255);
    for (char& c : name) {
        if (c < '!' || c > '~')
            c = '_';
    }
    return name;
}

}  // namespace

std::string SyslogMessage(const std::string& record, const std::string& host,
                          std::chrono::system_clock::time_point now) {
    return "<133>1 " + IsoUtc(now) + " " + SyslogHostName(host) + " tarvo-records - - - " + record;
}
