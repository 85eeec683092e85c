#pragma once
// The console tarvo-cli writes to.

#include "cli/terminal_size.h"

// Prepares stdout and stderr for UTF-8 text (Windows: the console's output code page).
void PrepareConsole();
// Gives the console back as it was (Windows: the output code page the shell had).
void RestoreConsole();
// Whether stderr is an interactive terminal (where a redrawn bar makes sense).
bool StderrIsTerminal();
// Whether stdout is an interactive terminal that moves the cursor on request (Windows: the
// console's virtual-terminal mode, switched on here), for a board redrawn in place.
bool StdoutIsTerminal();
// Whether stdout is a terminal of any kind (dump - refuses to print binary bytes on it).
bool StdoutIsConsole();
// Stdout passes bytes as they are from now on (Windows: no "\n" -> "\r\n").
void SetStdoutBinary();
// The size of the terminal stdout goes to (Windows: the console window's), read afresh at
// each call; 80 x 24 where it cannot be had.
TerminalSize StdoutSize();
