#include "devicehost/command_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

constexpr auto kGraceTime = std::chrono::seconds(3);

int ExitStatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return 1;
}

// The processes whose parent is this one (the command and the orphans handed to us).
std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return children;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...; comm may hold spaces and parentheses.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 &&
            parent == self)
            children.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return children;
}

// Reaps every ended child; true when the command itself was among them.
bool ReapChildren(pid_t command, int* commandStatus) {
    bool commandEnded = false;
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        if (pid == command) {
            *commandStatus = status;
            commandEnded = true;
        }
    }
    return commandEnded;
}

void SignalRest(pid_t group, int signal) {
    kill(-group, signal);
    for (pid_t child : Children())
        kill(child, signal);
}

[[noreturn]] void RunChild(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, bool foreground,
                           int errorPipe) {
    setpgid(0, 0);
    // Should the host die without stopping it, the command does not run on unsupervised.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (foreground)
        tcsetpgrp(STDIN_FILENO, getpid());  // SIGTTOU is still blocked here
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& variable : environment)
        env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    execvpe(args[0], args.data(), env.data());
    const int error = errno;
    if (write(errorPipe, &error, sizeof error) < 0) {
    }
    _exit(127);
}

}  // namespace

sigset_t BlockedSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGTTOU})
        sigaddset(&signals, signal);
    return signals;
}

bool CommandProcess::Start(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, std::string* error,
                           int* status) {
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        *status = 126;
        return false;
    }
    foreground_ = isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
    pid_ = fork();
    if (pid_ == 0) {
        close(errorPipe[0]);
        RunChild(argv, environment, foreground_, errorPipe[1]);
    }
    close(errorPipe[1]);
    if (pid_ < 0) {
        *error = std::strerror(errno);
        *status = 126;
        close(errorPipe[0]);
        return false;
    }
    setpgid(pid_, pid_);  // also here, so the group exists before anything is signalled
    int execError = 0;
    const bool failed = read(errorPipe[0], &execError, sizeof execError) == sizeof execError;
    close(errorPipe[0]);
    if (failed) {
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        *error = "cannot run " + argv[0] + ": " + std::strerror(execError);
        *status = execError == ENOENT ? 127 : 126;
        return false;
    }
    return true;
}

int CommandProcess::Wait(int signalFd) {
    using Clock = std::chrono::steady_clock;
    int status = 0;
    bool killed = false;
    Clock::time_point killAt = Clock::time_point::max();
    for (;;) {
        if (ReapChildren(pid_, &status))
            return ExitStatusOf(status);
        const auto now = Clock::now();
        if (now >= killAt && !killed) {
            kill(-pid_, SIGKILL);
            killed = true;
        }
        const int timeoutMs =
            killAt == Clock::time_point::max() || killed
                ? -1
                : static_cast<int>(
                      std::chrono::ceil<std::chrono::milliseconds>(killAt - now).count());
        pollfd fd{signalFd, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0)
            continue;
        signalfd_siginfo info{};
        if (read(signalFd, &info, sizeof info) != sizeof info)
            continue;
        const int signal = static_cast<int>(info.ssi_signo);
        if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
            kill(-pid_, signal);
            if (killAt == Clock::time_point::max())
                killAt = Clock::now() + kGraceTime;
        }
    }
}

void CommandProcess::StopRest() {
    if (pid_ < 0)
        return;
    if (foreground_)
        tcsetpgrp(STDIN_FILENO, getpgrp());  // SIGTTOU is blocked in the host
    int ignored = 0;
    SignalRest(pid_, SIGTERM);
    const auto killAt = std::chrono::steady_clock::now() + kGraceTime;
    for (;;) {
        ReapChildren(pid_, &ignored);
        if (kill(-pid_, 0) != 0 && Children().empty())
            return;
        if (std::chrono::steady_clock::now() >= killAt)
            SignalRest(pid_, SIGKILL);
        else
            SignalRest(pid_, SIGTERM);  // orphans handed to us meanwhile
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
