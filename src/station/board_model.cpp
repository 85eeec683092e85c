#include "station/board_model.h"

std::string TallyText(int ok, int failed, int running, int stopped) {
    std::string text = "OK " + std::to_string(ok) + ", failed " + std::to_string(failed) +
                       ", running " + std::to_string(running);
    if (stopped > 0)
        text += ", stopped " + std::to_string(stopped);
    return text;
}
