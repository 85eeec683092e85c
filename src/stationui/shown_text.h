#pragma once
// UTF-8 from the station (reasons, names, paths) as the window shows it.

#include <string>

// The text as wide characters; what is not UTF-8 becomes U+FFFD, so that a bad byte in a
// device's serial number or an error text still shows as something.
std::wstring ShownText(const std::string& utf8);
