#pragma once
// One record as the syslog message a station's rsyslog sends for it (RFC 5424, as rsyslog's
// RSYSLOG_SyslogProtocol23Format writes a line that imfile read): the collector takes the
// record from the message part byte for byte.

#include <chrono>
#include <string>

// "<133>1 2027-01-04T10:02:13.120Z line-3 tarvo-records - - - {...}": facility local0,
// severity notice, the time of sending, the host name (its characters outside printable
// ASCII as '_'; "-" when unknown), the tag, no process id, message id or structured data.
std::string SyslogMessage(const std::string& record, const std::string& host,
                          std::chrono::system_clock::time_point now);
