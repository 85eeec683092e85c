#include "cli_program.h"

#include <fstream>
#include <iterator>

#include "window_probe.h"

CliProgram::CliProgram(const std::wstring& arguments, const std::wstring& workDir)
    : outputPath_(workDir + L"\\cli.out") {
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE output = ::CreateFileW(outputPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE)
        return;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = output;
    const std::wstring program = BuildTreeProgram(L"src\\cli\\tarvo-cli.exe");
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    if (!::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                          workDir.c_str(), &startup, &process_)) {
        process_ = {};
    }
    ::CloseHandle(output);
}

CliProgram::~CliProgram() {
    if (process_.hProcess == nullptr)
        return;
    if (IsRunning())
        ::TerminateProcess(process_.hProcess, 1);
    ::WaitForSingleObject(process_.hProcess, 10000);
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
    ::DeleteFileW(outputPath_.c_str());
}

bool CliProgram::IsRunning() const {
    return process_.hProcess != nullptr &&
           ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

int CliProgram::Wait(std::chrono::milliseconds timeout) {
    if (process_.hProcess == nullptr ||
        ::WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) !=
            WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
}

std::string CliProgram::Output() const {
    std::ifstream in(outputPath_.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
