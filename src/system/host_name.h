#pragma once
// The name of the computer the station runs on, for its records.

#include <string>

// UTF-8; empty when the system does not tell.
std::string HostName();
