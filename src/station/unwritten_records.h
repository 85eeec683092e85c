#pragma once
// A record the station could not write to its records file (a full disk, a file gone
// read-only) is kept in unwritten-records.jsonl beside the records file, or in the user's
// state folder when that cannot be written either: tarvo-records-reconcile sends it from there.

#include <string>
#include <vector>

extern const wchar_t kUnwrittenRecordsName[];

// Where to keep them, in the order to try: beside the records file, then in stateFolder
// (left out when empty).
std::vector<std::wstring> UnwrittenRecordPlaces(const std::wstring& recordsPath,
                                                const std::wstring& stateFolder);

// Appends line to the first of places that takes it, flushed to the disk: true with the file
// in *kept; false with why each place refused in *error.
bool KeepUnwrittenRecord(const std::vector<std::wstring>& places, const std::string& line,
                         std::wstring* kept, std::string* error);
