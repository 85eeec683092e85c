// tarvo-cli on Linux: arguments arrive as UTF-8.

#include "cli/cli_program.h"

int main(int argc, char** argv) {
    return RunCliProgram(std::vector<std::string>(argv + 1, argv + argc));
}
