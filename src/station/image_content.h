#pragma once
// Files that are not a raw memory image although they fit into the device memory: a build's
// other outputs and plain text. Burned as they are, they overwrite the device's first bytes
// (its revision fields included) with text or headers.

#include <string>

#include "engine/run_context.h"

// What the file looks like when it is not a raw memory image ("Intel HEX text", ...), or
// empty when it may be one. Told by the first bytes (HEX, S-record, ELF) and by the share of
// printable characters (plain text), never by the file name.
std::string ForeignImageKind(const ImageBytes& bytes);
