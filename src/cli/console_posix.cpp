#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/console.h"

void PrepareConsole() {}

void RestoreConsole() {}

bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool StdoutIsConsole() {
    return isatty(STDOUT_FILENO) == 1;
}

void SetStdoutBinary() {}

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

TerminalSize StdoutSize() {
    TerminalSize size;
    winsize window{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
        size.columns = window.ws_col;
        size.rows = window.ws_row;
    }
    return size;
}
