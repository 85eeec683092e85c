#pragma once
// The folder where a user's programs keep what they must not lose between runs: Linux
// $XDG_STATE_HOME/tarvo (~/.local/state/tarvo by default), Windows %LOCALAPPDATA%\Tarvo.

#include <string>

// The folder, made when missing; empty when there is none (no home, a relative variable,
// a folder that cannot be made).
std::wstring UserStateFolder();
