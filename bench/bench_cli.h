#pragma once
// tarvo-cli run in-process by a benchmark: over the benchmark's devices, with its output
// kept for the error message of a run that failed.

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "system/file_system.h"

class BenchCli {
  public:
    explicit BenchCli(std::function<std::unique_ptr<DeviceSource>()> devices) {
        env_.out = &out_;
        env_.err = &err_;
        env_.interrupt = &interrupt;
        env_.files = &PlatformFileSystem();
        env_.devices = [devices](const CliOptions&, std::string*) { return devices(); };
        env_.keepUntilExit = [this](std::shared_ptr<void> left) { kept.push_back(left); };
    }

    int Run(const std::vector<std::string>& args) { return RunCli(args, env_); }
    // Standard output goes nowhere (a long run's events would count as memory it keeps).
    void DiscardOutput() { env_.out = &discarded_; }
    std::string Errors() const { return err_.str(); }

    std::atomic<bool> interrupt{false};  // Ctrl+C
    // What a station left running as it returned (probes of devices that do not answer, with
    // their devices), as the program keeps it until it exits.
    std::vector<std::shared_ptr<void>> kept;

  private:
    class Discard : public std::streambuf {
        int overflow(int c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    };

    Discard discardBuffer_;
    std::ostream discarded_{&discardBuffer_};
    std::ostringstream out_;
    std::ostringstream err_;
    CliEnvironment env_;
};
