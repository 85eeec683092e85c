#pragma once
// Where the station's words go: on a terminal the board, redrawn in place on stdout and laid
// out for the terminal's size as it is at each redraw; else one line per event on stdout,
// each with the time in front. Messages go to stderr in both, around the board so that the
// redraw does not write over them.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/station_board.h"
#include "cli/terminal_size.h"

struct ScreenSetup {
    bool board = false;   // stdout is a terminal that moves its cursor on request
    bool colour = false;  // ... and colour is wanted
    std::function<TerminalSize()> size = [] { return TerminalSize{}; };
};

class StationScreen {
  public:
    StationScreen(std::ostream& out, std::ostream& err, ScreenSetup setup)
        : out_(out), err_(err), setup_(std::move(setup)) {}

    bool ShowsBoard() const { return setup_.board; }
    // What the next board is laid out for: the terminal's size now.
    BoardFit Fit();
    // Board: replaces the board drawn last (nothing when it is the same). Events: nothing.
    void Draw(const std::vector<std::string>& rows);
    // Events: the line on stdout, the time in front. Board: nothing (the board shows it).
    void Event(const std::string& line);
    // A line on stderr ("tarvo-cli: " in front).
    void Message(const std::string& line);
    // A record that could not be written: its JSON line on stderr as it is, for the engineer
    // to keep.
    void UnwrittenRecord(const std::string& line);
    // Board: leaves the board as it is, below it the line on stdout. Events: the line, the
    // time in front.
    void Final(const std::string& line);

  private:
    void Erase();
    void Write(const std::vector<std::string>& rows);

    std::ostream& out_;
    std::ostream& err_;
    ScreenSetup setup_;
    std::vector<std::string> shown_;
    TerminalSize shownFor_;  // the size the board on the screen was laid out for
    TerminalSize now_;       // the size the board being drawn is laid out for
};
