#pragma once
// The console tarvo-cli writes to.

// Prepares stdout and stderr for UTF-8 text (Windows: the console's code page).
void PrepareConsole();
// Whether stderr is an interactive terminal (where a redrawn bar makes sense).
bool StderrIsTerminal();
