#pragma once
// The real program around RunCli: the process's streams, Ctrl+C, the platform's files and
// devices.

#include <string>
#include <vector>

int RunCliProgram(const std::vector<std::string>& args);
