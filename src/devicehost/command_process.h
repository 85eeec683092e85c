#pragma once
// The command the device host runs: started in a process group of its own, and ended with
// everything it started, whichever way the host ends. The host must be the child
// subreaper (prctl) and must have blocked the signals it waits for (see BlockedSignals).

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

// The signals the host takes through a signalfd instead of being killed by them.
sigset_t BlockedSignals();

class CommandProcess {
  public:
    // Starts argv with the given environment. False, with the reason, when the command
    // could not be run; *status is then the status to exit with (126, or 127: not found).
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               std::string* error, int* status);
    // Waits until the command ends; a SIGINT, SIGTERM or SIGHUP to the host is passed on to
    // the command's process group (and followed by SIGKILL if it does not end). The exit
    // status to pass on: the command's, or 128 + the signal that ended it.
    int Wait(int signalFd);
    // Ends whatever the command left running: its process group and every descendant that
    // was handed to the host. SIGTERM first, SIGKILL after a grace time.
    void StopRest();

  private:
    pid_t pid_ = -1;
    bool foreground_ = false;  // the command's group has the terminal
};
