#pragma once
// The lines of the station window's header: the image, the tally, the records file and the
// shift's tags.

#include <filesystem>
#include <string>
#include <vector>

#include "station/board_model.h"
#include "stationui/station_runner.h"

// "Image: sample.rom   revision 3.2   build 517   SHA-256 9f86d081884c..."
std::wstring ImageLine(const ImageFacts& image);
// "OK 3    Failed 1    Stopped 2    Running 2    First-pass yield 75 %": stopped counts
// the units whose run was interrupted (stopped, or not run before the end).
std::wstring TallyLine(const BoardHeader& header, int interrupted);
// "Records: C:\line\records.jsonl", or that none are kept; with the sender's state after it
// when the records are sent from here ("   - records: all sent").
std::wstring RecordsLine(const std::filesystem::path& recordsPath, const BoardHeader& header);
// "Tags: line L3   operator Anna   lot (asked at Start)", then "Simulated devices from
// devices: a rehearsal, not the line" when simulated says where they are; empty when there is
// neither.
std::wstring ShiftLine(const RecordTags& tags, const std::vector<std::string>& asked,
                       const std::wstring& simulated);
