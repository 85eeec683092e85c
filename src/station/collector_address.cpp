#include "station/collector_address.h"

namespace {

bool ValidPort(const std::string& port) {
    if (port.empty() || port.size() > 5 || port[0] == '0')
        return false;
    for (const char c : port) {
        if (c < '0' || c > '9')
            return false;
    }
    return std::stoi(port) <= 65535;
}

// Letters, digits, '-', '.', '_' (a name or an IPv4 address); ':' and hex digits inside
// brackets. Nothing a resolver could read as an option or a path.
bool ValidHost(const std::string& host, bool bracketed) {
    if (host.empty() || host.size() > 253 || host[0] == '-')
        return false;
    for (const char c : host) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (bracketed ? !(alnum || c == ':' || c == '.' || c == '%')
                      : !(alnum || c == '-' || c == '.' || c == '_'))
            return false;
    }
    return true;
}

}  // namespace

bool ParseCollectorAddress(const std::string& text, CollectorAddress* address, std::string* error) {
    const auto colon = text.rfind(':');
    std::string host = colon == std::string::npos ? text : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : text.substr(colon + 1);
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed)
        host = host.substr(1, host.size() - 2);
    if (colon == std::string::npos || !ValidHost(host, bracketed) || !ValidPort(port) ||
        (!bracketed && host.find(':') != std::string::npos)) {
        *error = "'" + text +
                 "' is no HOST:PORT (a name or address and the collector's RELP port, "
                 "\"collector.line:20514\", \"[::1]:20514\")";
        return false;
    }
    address->host = host;
    address->port = port;
    return true;
}

std::string CollectorAddressText(const CollectorAddress& address) {
    const bool v6 = address.host.find(':') != std::string::npos;
    return (v6 ? "[" + address.host + "]" : address.host) + ":" + address.port;
}
