#pragma once
// The identity of one record: a random UUID (version 4) made as the record is written, so
// that a database fed the same record twice (a shipper that sends again after a restart)
// keeps it once.

#include <cstddef>
#include <string>

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower-case hex, y one of 8, 9, a, b.
std::string NewRecordId();

// Fills bytes from the system's random source (the kernel's, not a seeded generator).
// False when the system gave none.
bool SystemRandomBytes(unsigned char* bytes, std::size_t count);
