#include <windows.h>

#include "cli/console.h"

void PrepareConsole() {
    ::SetConsoleOutputCP(CP_UTF8);
}

bool StderrIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
