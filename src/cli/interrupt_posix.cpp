#include <signal.h>
#include <unistd.h>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnSignal(int) {
    if (g_interrupted.exchange(true)) {
        static const char kMessage[] = "\ntarvo-cli: interrupted again: quitting at once\n";
        (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        _exit(kExitInterrupted);
    }
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

const std::atomic<bool>& InterruptFlag() {
    return g_interrupted;
}
