#pragma once
// Where a station sends its records: the collector's RELP listener as "HOST:PORT", where
// HOST is a name, an IPv4 address or an IPv6 address in brackets ("[::1]:20514").

#include <string>

struct CollectorAddress {
    std::string host;  // without brackets
    std::string port;  // 1 to 65535, in digits

    bool operator==(const CollectorAddress& other) const {
        return host == other.host && port == other.port;
    }
};

// False with *error ("'x' is no HOST:PORT ...") for anything else.
bool ParseCollectorAddress(const std::string& text, CollectorAddress* address, std::string* error);
// "host:20514", "[::1]:20514".
std::string CollectorAddressText(const CollectorAddress& address);
