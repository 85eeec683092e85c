#include "system/user_state_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "text/utf8.h"

std::wstring UserStateFolder() {
    namespace fs = std::filesystem;
    // A variable that is unset, empty or relative would put the file wherever the program
    // was started: the default then, as the XDG rules say.
    fs::path folder;
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (state != nullptr && state[0] == '/')
        folder = fs::path(state) / "tarvo";
    else if (home != nullptr && home[0] == '/')
        folder = fs::path(home) / ".local" / "state" / "tarvo";
    else
        return std::wstring();
    std::error_code code;
    fs::create_directories(folder, code);
    std::wstring wide;
    if (!fs::is_directory(folder, code) || !DecodeUtf8(folder.string(), &wide))
        return std::wstring();
    return wide;
}
