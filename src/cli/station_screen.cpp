#include "cli/station_screen.h"

#include <chrono>

#include "cli/escaped_text.h"
#include "system/iso_time.h"

BoardFit StationScreen::Fit() {
    now_ = setup_.size();
    BoardFit fit;
    fit.columns = now_.columns;
    fit.rows = now_.rows;
    fit.colour = setup_.colour;
    return fit;
}

void StationScreen::Draw(const std::vector<std::string>& rows) {
    if (!setup_.board || (rows == shown_ && now_ == shownFor_))
        return;
    Erase();
    Write(rows);
}

void StationScreen::Event(const std::string& line) {
    if (!setup_.board)
        out_ << IsoUtc(std::chrono::system_clock::now()) << ' ' << ControlsEscaped(line) << '\n'
             << std::flush;
}

void StationScreen::Message(const std::string& line) {
    const std::vector<std::string> board = shown_;
    Erase();
    err_ << "tarvo-cli: " << ControlsEscaped(line) << '\n' << std::flush;
    Write(board);
}

void StationScreen::UnwrittenRecord(const std::string& line) {
    const std::vector<std::string> board = shown_;
    Erase();
    err_ << line << '\n' << std::flush;
    Write(board);
}

void StationScreen::Final(const std::string& line) {
    if (!setup_.board)
        out_ << IsoUtc(std::chrono::system_clock::now()) << ' ';
    out_ << ControlsEscaped(line) << '\n' << std::flush;
    shown_.clear();
}

// Up to the board's first row, then clear to the end of the screen. After a resize the
// terminal may have rewrapped the rows: the board is then drawn again from the top of the
// screen, which also leaves no old board behind.
void StationScreen::Erase() {
    if (shown_.empty())
        return;
    if (now_ != shownFor_)
        out_ << "\x1b[H\x1b[J";
    else
        out_ << "\r\x1b[" << shown_.size() << "A\x1b[J";
    shown_.clear();
}

// Rows come laid out (escaped, fitted to the width) from the board.
void StationScreen::Write(const std::vector<std::string>& rows) {
    if (!setup_.board)
        return;
    for (const std::string& row : rows)
        out_ << row << '\n';
    out_ << std::flush;
    shown_ = rows;
    shownFor_ = now_;
}
