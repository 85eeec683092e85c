#pragma once
// The lines of the station window's header: the image, the tally and the records file.

#include <string>

#include "station/board_model.h"
#include "stationui/station_runner.h"

// "Image: sample.rom   revision 3.2   build 517   SHA-256 9f86d081884c..."
std::wstring ImageLine(const ImageFacts& image);
// "OK 3    Failed 1    Running 2    First-pass yield 75 %"
std::wstring TallyLine(const BoardHeader& header);
// "Records: C:\line\records.jsonl", or that none are kept; with the sender's state after it
// when the records are sent from here ("   - records: all sent").
std::wstring RecordsLine(const std::wstring& recordsPath, const BoardHeader& header);
