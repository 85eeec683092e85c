#include "cli/station_screen.h"

#include "cli/escaped_text.h"

namespace {

// Longer lines would wrap on a narrow terminal, and the redraw would then miss a line.
constexpr std::size_t kLineWidth = 79;

// The line cut to the width, never inside a UTF-8 sequence.
std::string Fitted(const std::string& line) {
    if (line.size() <= kLineWidth)
        return line;
    std::size_t cut = kLineWidth;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
        --cut;
    return line.substr(0, cut);
}

}  // namespace

void StationScreen::Draw(const std::vector<std::string>& lines) {
    if (!board_ || lines == shown_)
        return;
    Erase();
    Write(lines);
}

void StationScreen::Event(const std::string& line) {
    if (!board_)
        out_ << ControlsEscaped(line) << '\n' << std::flush;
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
    out_ << ControlsEscaped(line) << '\n' << std::flush;
    shown_.clear();
}

// Up to the board's first line, then clear to the end of the screen.
void StationScreen::Erase() {
    if (!shown_.empty())
        out_ << "\r\x1b[" << shown_.size() << "A\x1b[J";
    shown_.clear();
}

void StationScreen::Write(const std::vector<std::string>& lines) {
    if (!board_)
        return;
    for (const std::string& line : lines)
        out_ << Fitted(ControlsEscaped(line)) << '\n';
    out_ << std::flush;
    shown_ = lines;
}
