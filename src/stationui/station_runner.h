#pragma once
// The station behind the window: checks a station file's settings before any device is
// touched, runs the station on a worker thread, and keeps what the worker tells the window.
// The worker never touches a window: it posts one message, at most one pending at a time,
// and the window takes the news with View().

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "station/board_model.h"
#include "station/station_file.h"

class DeviceSource;

// Where a program's devices come from; null with *error when they cannot be had.
// stationFile: the station file the run is for (the demo's devices are kept beside it).
using DeviceSourceFactory = std::function<std::unique_ptr<DeviceSource>(
    const std::wstring& stationFile, std::string* error)>;

// What the header shows of the image.
struct ImageFacts {
    std::filesystem::path path;  // whole
    bool loaded = false;
    bool hasTexts = false;
    std::wstring revision;
    std::wstring build;
    std::string sha256;
    std::string note;  // "short image: 6 of 32768 bytes; ..." or empty
};

// Why a station cannot start (one line each; empty: it can), and what the header shows.
struct StationCheck {
    std::vector<std::string> problems;
    ImageFacts image;
    std::filesystem::path recordsPath;  // whole; empty: no records kept
};

// What the worker has told the window so far in this run.
struct StationView {
    bool hasBoard = false;
    StationBoard board;
    std::vector<std::string> messages;  // warnings from the station, oldest first
    bool ended = false;
    std::string endLine;  // "station stopped: OK 3, failed 1"
    int endCode = 0;
};

// How a run was stopped, as its stop record says.
enum class StopBy { kOperator, kWindowClosed, kSessionEnd };

struct RunnerSetup {
    DeviceSourceFactory devices;
    bool simulated = false;  // the records say the run was a rehearsal
    // Records that could not be written are appended here, for the engineer to keep.
    std::wstring unwrittenRecordsPath;
};

class StationRunner {
  public:
    explicit StationRunner(RunnerSetup setup);
    // Stops a run that is still going and waits for it.
    ~StationRunner();
    StationRunner(const StationRunner&) = delete;
    StationRunner& operator=(const StationRunner&) = delete;

    // What stands in the way of a start; opens nothing for writing and touches no device.
    StationCheck Check(const StationFile& file, const std::filesystem::path& stationPath) const;
    // While no station runs: the devices of the file's product attached now, as the system
    // lists them (nothing sent to them), each kNotStarted.
    std::vector<StationSlot> AttachedNow(const StationFile& file,
                                         const std::filesystem::path& stationPath) const;
    // Checks again, opens the records file and starts the worker; false with the problems in
    // *check when it cannot. The worker posts `message` to window as things change.
    // REQUIRES: not Running().
    bool Start(const StationFile& file, const std::filesystem::path& stationPath, HWND window,
               UINT message, StationCheck* check);
    // Asks the station to stop: running devices stop after their chunk and are recorded.
    void Stop(StopBy by);
    // From Start until Finish.
    bool Running() const { return run_ != nullptr; }
    // The worker has returned (View().ended); Finish may be called.
    bool Ended() const;
    // The news so far; lets the worker post again.
    StationView View();
    // Waits for the worker and lets the run go. REQUIRES: Running().
    void Finish();

    // The USB ports the product's devices are plugged into now, each once, without sending
    // them anything (for a socket's port). False with *error when the devices cannot be had.
    bool PluggedPorts(const StationFile& file, const std::filesystem::path& stationPath,
                      const StationProduct& product, std::vector<std::string>* ports,
                      std::string* error) const;
    // Every run of the program is a rehearsal (the demo), whatever the station file says.
    bool AlwaysSimulated() const { return setup_.simulated; }

  private:
    // The station file's simulated devices where it names a folder of them, else the
    // program's own.
    std::unique_ptr<DeviceSource> Devices(const StationFile& file,
                                          const std::filesystem::path& stationPath,
                                          std::string* error) const;

    struct Run;
    RunnerSetup setup_;
    std::unique_ptr<Run> run_;
};
