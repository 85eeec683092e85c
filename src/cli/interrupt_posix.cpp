#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"

namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_exitCode{kExitInterrupted};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// 128 + the signal's number, as a shell reports a process the signal ended.
int ExitCodeFor(int signal) {
    switch (signal) {
        case SIGTERM:
            return kExitTerminated;
        case SIGHUP:
            return kExitHangUp;
        default:
            return kExitInterrupted;
    }
}

void OnSignal(int signal) {
    if (g_interrupted.load()) {
        static const char kMessage[] = "\ntarvo-cli: interrupted again: quitting at once\n";
        (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        _exit(g_exitCode.load());
    }
    g_exitCode = ExitCodeFor(signal);
    g_interrupted = true;  // after the code: whoever sees the flag sees the code
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    // A reader that went away (| head -1) makes writes fail with EPIPE instead.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

const std::atomic<bool>& InterruptFlag() {
    return g_interrupted;
}

int InterruptExitCode() {
    return g_exitCode.load();
}

bool SessionEnding() {
    return false;
}

void ProgramFinished(int /*exitCode*/) {}
