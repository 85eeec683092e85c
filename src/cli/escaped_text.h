#pragma once
// Text that came from a device (serial number, revision, build) or from a file name, made
// safe for a terminal: a control character could move the cursor, clear a line and draw a
// false "OK" on the board or in a log of events that is later read on a terminal.

#include <string>

// UTF-8 text with each control character written out: C0 and DEL as "\x1b", C1 (which some
// terminals take as escape sequences too) as "\u009b". Everything else stays as it is.
std::string ControlsEscaped(const std::string& utf8);
