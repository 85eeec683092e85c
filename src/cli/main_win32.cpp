// tarvo-cli on Windows: DLLs come from System32 only; arguments arrive as UTF-16 and
// become UTF-8 for the parser.

#include "cli/cli_program.h"
#include "system/system_library_win32.h"
#include "text/utf8.h"

int wmain(int argc, wchar_t** argv) {
    LoadDllsFromSystem32Only();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(WideToUtf8(argv[i]));
    return RunCliProgram(args);
}
