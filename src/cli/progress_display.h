#pragma once
// Progress of the runs on stderr: a bar redrawn on a terminal, plain lines at phase changes
// and every 25 %, JSON lines, or nothing.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "station/run_progress.h"

struct ProgressDevice {
    int index = 0;
    std::string label;  // short, for the bar and the lines
    std::string path;   // for JSON
};

enum class ProgressStyle { kBar, kLines, kJson, kNone };

// slot in Update is the place of the device in devices.
std::unique_ptr<ProgressDisplay> CreateProgressDisplay(ProgressStyle style, std::ostream& err,
                                                       std::vector<ProgressDevice> devices);
