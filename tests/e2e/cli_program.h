#pragma once
// The real tarvo-cli.exe, started from this process as a station script would start it,
// with its output in a file; it runs beside the window under test.

#include <windows.h>

#include <chrono>
#include <string>

class CliProgram {
  public:
    // Starts tarvo-cli.exe (beside tarvo.exe in the build tree) with the arguments in
    // workDir, its output (stdout and stderr) into workDir\cli.out. Check IsRunning().
    CliProgram(const std::wstring& arguments, const std::wstring& workDir);
    // Ends a program still running.
    ~CliProgram();
    CliProgram(const CliProgram&) = delete;
    CliProgram& operator=(const CliProgram&) = delete;

    bool IsRunning() const;
    // Waits for the program to end; its exit code, or -1 on a timeout.
    int Wait(std::chrono::milliseconds timeout);
    // What it printed so far.
    std::string Output() const;

  private:
    PROCESS_INFORMATION process_ = {};
    std::wstring outputPath_;
};
