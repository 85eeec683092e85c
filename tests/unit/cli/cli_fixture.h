#pragma once
// tarvo-cli run in-process over simulated devices: the devices, a folder for files, the
// Ctrl+C flag, and what a run printed.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../image/temp_dir.h"
#include "cli/cli_app.h"
#include "hooked_backend.h"

// Hands the test's backend to the program; the test keeps owning it.
class BorrowedDevices : public DeviceSource {
  public:
    explicit BorrowedDevices(HidBackend& backend) : backend_(backend) {}
    HidBackend& Backend() override { return backend_; }
    std::string Description() const override { return "the test's devices"; }
    std::string PermissionFix() const override { return "grant the test access"; }

  private:
    HidBackend& backend_;
};

struct CliOutcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A 32768-byte (or shorter) image of random bytes with 0xFF in the first two bytes of the
// serial-number area, as a device holds it after a burn; byte 0 is never 0xFF.
inline std::vector<std::uint8_t> RandomImage(std::size_t size = 32768, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> image(size);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(random());
    for (std::size_t a = 0x7FC0; a < 0x7FC2 && a < size; ++a)
        image[a] = 0xFF;
    if (size > 0)
        image[0] = 0x5A;
    return image;
}

class CliTest : public ::testing::Test {
  protected:
    // A direct device with output/input reports; its path is "\\?\sim#<name>".
    std::shared_ptr<SimDevice> AddDevice(const std::string& name, std::uint16_t productId = 1,
                                         const std::wstring& serial = L"",
                                         const std::string& port = "") {
        SimDeviceConfig config;
        config.path = L"\\\\?\\sim#" + std::wstring(name.begin(), name.end());
        config.productId = productId;
        config.serialNumber = serial;
        config.port = port;
        return sim.AddDevice(config);
    }

    CliOutcome Run(const std::vector<std::string>& args) {
        std::ostringstream out;
        std::ostringstream err;
        CliEnvironment env;
        env.out = &out;
        env.err = &err;
        env.interrupt = programInterrupt != nullptr ? programInterrupt : &interrupt;
        env.errIsTerminal = terminal;
        env.outIsTerminal = boardTerminal;
        env.outIsConsole = stdoutIsConsole;
        env.outSize = [this] { return boardSize; };
        if (stdoutClosed)
            out.setstate(std::ios::badbit);
        env.binaryOut = [this] { ++binaryOutCalls; };
        env.files = &PlatformFileSystem();
        env.devices = [this](const CliOptions&, std::string*) {
            return std::make_unique<BorrowedDevices>(backend);
        };
        env.pause = [](std::chrono::milliseconds) {};
        env.keepUntilExit = [this](std::shared_ptr<void> left) { keptUntilExit.push_back(left); };
        CliOutcome outcome;
        outcome.exitCode = RunCli(args, env);
        outcome.out = out.str();
        outcome.err = err.str();
        return outcome;
    }

    // The full path of a file in the test's folder, as a command-line argument.
    std::string PathOf(const std::string& name) const { return (dir.Path() / name).u8string(); }

    std::string WriteImage(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        dir.Write(name, bytes);
        return PathOf(name);
    }

    SimHidBackend sim;
    HookedBackend backend{sim};
    TempDir dir;
    std::atomic<bool> interrupt{false};
    // The program's own Ctrl+C flag instead of interrupt, for tests of its handlers.
    const std::atomic<bool>* programInterrupt = nullptr;
    bool terminal = false;       // stderr taken for a terminal
    bool boardTerminal = false;  // stdout taken for a terminal the station draws its board on
    bool stdoutIsConsole = false;
    TerminalSize boardSize;     // of the terminal a board is drawn on
    bool stdoutClosed = false;  // every write to stdout fails, as into a closed pipe
    int binaryOutCalls = 0;
    // What runs kept for the process's end; destroyed first, with the devices still there.
    std::vector<std::shared_ptr<void>> keptUntilExit;
};

// Requests with this command code that a device received.
inline int CountRequests(const SimDevice& device, std::uint8_t command) {
    int count = 0;
    for (const HidReport& request : device.Requests())
        count += request[1] == command ? 1 : 0;
    return count;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
