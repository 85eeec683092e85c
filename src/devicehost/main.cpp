// tarvo-devicehost --devices DIR [--wine] -- COMMAND [ARGS...]
// Serves the simulated devices kept as folders in DIR as hidraw nodes of a umockdev
// testbed, runs COMMAND inside that mock environment and exits with its status.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devicehost/command_process.h"
#include "devicehost/device_host.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kHostFailure = 125;  // as timeout(1) and env(1): the host itself failed
constexpr char kPreloadName[] = "libtarvo-devicehost-preload.so";
constexpr char kUmockdevPreload[] = "libumockdev-preload.so.0";

const char kUsage[] =
    "usage: tarvo-devicehost --devices DIR [--wine] -- COMMAND [ARGS...]\n"
    "\n"
    "Serves each sub-folder of DIR (device.cfg, memory.bin, transcript.log) as a hidraw\n"
    "node of a umockdev testbed and runs COMMAND inside it, with TARVO_DEVICEHOST_DEVICES\n"
    "set to DIR. A folder added or removed meanwhile is a device plugged in or unplugged.\n"
    "While a device is plugged in, its folder holds `node` (the node's path) and `handles`\n"
    "(its open descriptors). Exits with COMMAND's status.\n"
    "\n"
    "  --wine   hold each write open until its answer has been read, as Wine's HID bus\n"
    "           (which reads on a thread of its own) needs\n";

struct Arguments {
    fs::path devices;
    bool wine = false;
    std::vector<std::string> command;
};

bool ParseArguments(int argc, char** argv, Arguments* arguments, std::string* error) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--wine") {
            arguments->wine = true;
        } else if (arg == "--devices" && i + 1 < argc) {
            arguments->devices = argv[++i];
        } else if (arg.rfind("--devices=", 0) == 0) {
            arguments->devices = arg.substr(std::strlen("--devices="));
        } else {
            *error = "unknown argument: " + arg;
            return false;
        }
    }
    arguments->command.assign(argv + i, argv + argc);
    if (arguments->devices.empty() || arguments->command.empty()) {
        *error = "--devices DIR and a command after -- are needed";
        return false;
    }
    std::error_code status;
    if (!fs::is_directory(arguments->devices, status)) {
        *error = "not a folder: " + arguments->devices.string();
        return false;
    }
    arguments->devices = fs::canonical(arguments->devices, status);
    return !status;
}

// The preload library lies next to the executable.
fs::path PreloadLibrary() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path() / kPreloadName;
}

void SetVariable(std::vector<std::string>& environment, const std::string& name,
                 const std::string& value) {
    const std::string prefix = name + "=";
    for (std::string& variable : environment) {
        if (variable.rfind(prefix, 0) == 0) {
            variable = prefix + value;
            return;
        }
    }
    environment.push_back(prefix + value);
}

// The entries of LD_PRELOAD other than umockdev's library.
std::vector<std::string> OtherPreloads() {
    std::vector<std::string> others;
    const char* preload = getenv("LD_PRELOAD");
    std::string entry;
    for (const char* c = preload != nullptr ? preload : "";; ++c) {
        if (*c == ':' || *c == ' ' || *c == '\0') {
            if (!entry.empty() && entry.find("libumockdev-preload") == std::string::npos)
                others.push_back(entry);
            entry.clear();
            if (*c == '\0')
                break;
        } else {
            entry += *c;
        }
    }
    return others;
}

// A sanitized program refuses to start with libraries loaded before its runtime.
std::string AsanOptionsWithPreload() {
    const std::string asan = getenv("ASAN_OPTIONS") != nullptr ? getenv("ASAN_OPTIONS") : "";
    if (asan.find("verify_asan_link_order") != std::string::npos)
        return asan;
    return asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0";
}

// umockdev announces devices through libudev in this process, which must see the
// testbed's /sys for that: the host itself runs under umockdev's preload library. Returns
// only when it already does (or when starting again failed).
void RunUnderUmockdev(char** argv) {
    const char* preload = getenv("LD_PRELOAD");
    if (preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr)
        return;
    std::string libraries = kUmockdevPreload;
    for (const std::string& other : OtherPreloads())
        libraries += ":" + other;
    setenv("LD_PRELOAD", libraries.c_str(), 1);
    setenv("ASAN_OPTIONS", AsanOptionsWithPreload().c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("tarvo-devicehost: cannot start under umockdev");
}

// This process's environment (with the testbed's UMOCKDEV_DIR) plus what umockdev-wrapper
// adds: the preload libraries, ours first so that its read() comes before umockdev's.
std::vector<std::string> CommandEnvironment(const fs::path& preload, const fs::path& devices) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        environment.emplace_back(*variable);
    std::string libraries = preload.string() + ":" + kUmockdevPreload;
    for (const std::string& other : OtherPreloads())
        libraries += ":" + other;
    SetVariable(environment, "LD_PRELOAD", libraries);
    SetVariable(environment, "ASAN_OPTIONS", AsanOptionsWithPreload());
    SetVariable(environment, "TARVO_DEVICEHOST_DEVICES", devices.string());
    return environment;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    std::string error;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!ParseArguments(argc, argv, &arguments, &error)) {
        std::fprintf(stderr, "tarvo-devicehost: %s\n\n%s", error.c_str(), kUsage);
        return kHostFailure;
    }
    RunUnderUmockdev(argv);
    const fs::path preload = PreloadLibrary();
    if (access(preload.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "tarvo-devicehost: missing %s\n", preload.c_str());
        return kHostFailure;
    }

    // Before any thread exists (the testbed starts one), so that every thread blocks them.
    const sigset_t signals = BlockedSignals();
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    // Orphans of the command become our children, so none is left behind.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    DeviceHost host(arguments.devices, arguments.wine);
    if (signalFd < 0 || !host.Start(&error)) {
        std::fprintf(stderr, "tarvo-devicehost: %s\n", error.c_str());
        return kHostFailure;
    }
    CommandProcess command;
    int status = 0;
    if (!command.Start(arguments.command, CommandEnvironment(preload, arguments.devices), &error,
                       &status)) {
        std::fprintf(stderr, "tarvo-devicehost: %s\n", error.c_str());
        return status;
    }
    status = command.Wait(signalFd);
    command.StopRest();
    host.Stop();
    return status;
}
