#pragma once
// Zone rules from the POSIX TZ rule form ("CET-1CEST,M3.5.0,M10.5.0/3"), as the TZ
// variable or the last line of a TZif zone file gives them.

#include <string>

#include "system/file_time.h"

// Fills the platform-shaped record from a rule. Accepted: names of 3 or more letters or
// <quoted>; offsets [+-]hh[:mm] in whole minutes (west of UTC positive, as a bias); a
// daylight name with optional offset (default one hour ahead) and the rule
// ",start[/time],end[/time]" with Mm.w.d, Jn or a zero-based day n below 59 (the
// days that fall on the same date in every year); without a rule the US rule
// M3.2.0,M11.1.0 applies, as glibc does. False for anything else.
bool ParsePosixTimeZone(const std::string& rule, TimeZoneRules* zone);

// The rule line at the end of a TZif file of version 2 or later. False when there is none.
bool TzifFooter(const std::string& contents, std::string* rule);
