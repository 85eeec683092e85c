// tarvo-devicehost as a program: it passes the command's exit status on and leaves no
// process behind, however it ends.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devicehost_fixture.h"

namespace {

namespace fs = std::filesystem;

class DeviceHostProcessTest : public ::testing::Test {
  protected:
    DeviceHostProcessTest() {
        char pattern[] = "/tmp/tarvo-devicehost-process.XXXXXX";
        dir_ = mkdtemp(pattern);
        fs::create_directories(dir_ / "devices" / "dev");
    }
    ~DeviceHostProcessTest() override { fs::remove_all(dir_); }

    // Starts the host with `sh -c script`.
    pid_t Start(const std::string& script) {
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string devices = (dir_ / "devices").string();
            execl(TARVO_DEVICEHOST, TARVO_DEVICEHOST, "--devices", devices.c_str(), "--", "sh",
                  "-c", script.c_str(), static_cast<char*>(nullptr));
            _exit(99);
        }
        return pid;
    }

    static int ExitStatus(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }

    // The process IDs the script wrote to `pids`, one a line, once there are `count`.
    std::vector<pid_t> Pids(std::size_t count) {
        std::vector<pid_t> pids;
        WaitUntil([&] {
            pids.clear();
            std::ifstream in(dir_ / "pids");
            for (pid_t pid; in >> pid;)
                pids.push_back(pid);
            return pids.size() >= count;
        });
        return pids;
    }

    static bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

    fs::path dir_;
};

TEST_F(DeviceHostProcessTest, ExitsWithTheCommandsStatus) {
    struct Case {
        const char* script;
        int status;
    };
    const Case cases[] = {
        {"exit 0", 0},
        {"exit 7", 7},
        {"kill -TERM $$", 128 + SIGTERM},
        // The command sees the devices folder and the node of the device in it.
        {"test -e \"$(cat \"$TARVO_DEVICEHOST_DEVICES/dev/node\")\"", 0},
        // It holds no PTY master of a node: a copy would keep the node up after an unplug.
        {"! ls -l /proc/self/fd/ | grep -q ptmx", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExitStatus(Start(c.script)), c.status) << c.script;

    const pid_t pid = fork();
    if (pid == 0) {
        execl(TARVO_DEVICEHOST, TARVO_DEVICEHOST, "--devices", (dir_ / "devices").c_str(), "--",
              "/nonexistent/command", static_cast<char*>(nullptr));
        _exit(99);
    }
    EXPECT_EQ(ExitStatus(pid), 127);
    // The device's status files go with the host.
    EXPECT_FALSE(fs::exists(dir_ / "devices" / "dev" / "node"));
    EXPECT_FALSE(fs::exists(dir_ / "devices" / "dev" / "handles"));
}

TEST_F(DeviceHostProcessTest, LeavesNoProcessBehind) {
    // Background processes of a command that has ended, one of them in a session of its own.
    const std::string leaveBehind = "sleep 300 & echo $! >> \"" + (dir_ / "pids").string() +
                                    "\"; setsid sleep 300 & echo $! >> \"" +
                                    (dir_ / "pids").string() + "\"; exit 3";
    const pid_t host = Start(leaveBehind);
    const std::vector<pid_t> left = Pids(2);
    EXPECT_EQ(ExitStatus(host), 3);
    for (pid_t pid : left)
        EXPECT_TRUE(Gone(pid)) << pid;

    // A host told to stop while its command still runs.
    fs::remove(dir_ / "pids");
    const pid_t stopped = Start("sleep 300 & echo $! >> \"" + (dir_ / "pids").string() +
                                "\"; echo $$ >> \"" + (dir_ / "pids").string() + "\"; wait");
    const std::vector<pid_t> running = Pids(2);
    kill(stopped, SIGTERM);
    EXPECT_EQ(ExitStatus(stopped), 128 + SIGTERM);
    for (pid_t pid : running)
        EXPECT_TRUE(Gone(pid)) << pid;
}

}  // namespace
