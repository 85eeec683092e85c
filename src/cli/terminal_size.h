#pragma once
// The size of the terminal stdout goes to, in character cells.

struct TerminalSize {
    int columns = 80;
    int rows = 24;

    bool operator==(const TerminalSize& other) const {
        return columns == other.columns && rows == other.rows;
    }
    bool operator!=(const TerminalSize& other) const { return !(*this == other); }
};
