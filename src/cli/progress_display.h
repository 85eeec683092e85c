#pragma once
// Progress of the runs on stderr: a bar redrawn on a terminal, plain lines at phase changes
// and every 25 %, JSON lines, or nothing. Every call is thread-safe: each device's run
// reports from its own thread.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// What a run is doing.
enum class RunPhase {
    kCompare,   // burn --skip-if-same: reading to compare before writing
    kWrite,     // burn: writing the image
    kReadBack,  // burn: reading back what was written
    kVerify,    // the verify pass
    kRead,      // dump: reading the memory
};

const char* PhaseName(RunPhase phase);

struct ProgressDevice {
    int index = 0;
    std::string label;  // short, for the bar and the lines
    std::string path;   // for JSON
};

class ProgressDisplay {
  public:
    virtual ~ProgressDisplay() = default;
    // After every chunk: position bytes of total done in this phase.
    virtual void Update(int slot, RunPhase phase, int position, int total) = 0;
    // Before a final line goes to stdout: a bar takes itself off the terminal line.
    virtual void Clear() {}
};

enum class ProgressStyle { kBar, kLines, kJson, kNone };

// slot in Update is the place of the device in devices.
std::unique_ptr<ProgressDisplay> CreateProgressDisplay(ProgressStyle style, std::ostream& err,
                                                       std::vector<ProgressDevice> devices);
