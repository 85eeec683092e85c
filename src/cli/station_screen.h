#pragma once
// Where the station's words go: on a terminal the board, redrawn in place on stdout; else
// one line per event on stdout. Messages go to stderr in both, around the board so that the
// redraw does not write over them.

#include <ostream>
#include <string>
#include <vector>

class StationScreen {
  public:
    StationScreen(std::ostream& out, std::ostream& err, bool board)
        : out_(out), err_(err), board_(board) {}

    bool ShowsBoard() const { return board_; }
    // Board: replaces the board drawn last (nothing when it is the same). Events: nothing.
    void Draw(const std::vector<std::string>& lines);
    // Events: the line on stdout. Board: nothing (the board shows it).
    void Event(const std::string& line);
    // A line on stderr ("tarvo-cli: " in front).
    void Message(const std::string& line);
    // A record that could not be written: its JSON line on stderr as it is, for the engineer
    // to keep.
    void UnwrittenRecord(const std::string& line);
    // Board: leaves the board as it is, below it the line on stdout. Events: the line.
    void Final(const std::string& line);

  private:
    void Erase();
    void Write(const std::vector<std::string>& lines);

    std::ostream& out_;
    std::ostream& err_;
    bool board_;
    std::vector<std::string> shown_;
};
