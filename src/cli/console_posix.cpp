#include <unistd.h>

#include "cli/console.h"

void PrepareConsole() {}

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}
