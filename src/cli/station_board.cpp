#include "cli/station_board.h"

#include <algorithm>
#include <cstdio>

#include "cli/escaped_text.h"

namespace {

constexpr std::size_t kShortHashLength = 12;
// Where the device's columns take more than this share of a row, its state goes below them.
constexpr std::size_t kMostLeadShare = 2;
constexpr std::size_t kStateIndent = 4;

std::string Ids(std::uint16_t vendorId, std::uint16_t productId) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", vendorId, productId);
    return text;
}

std::string Ids(const StationSlot& slot) {
    return Ids(slot.vendorId, slot.productId);
}

// The port where known, else the path: what the technician finds the device by.
std::string Place(const StationSlot& slot) {
    return slot.port.empty() ? slot.path : slot.port;
}

bool ContinuesUtf8(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Columns on the terminal: one per character (escaped text holds no wide ones of its own).
std::size_t Width(const std::string& text) {
    std::size_t width = 0;
    for (char byte : text)
        width += ContinuesUtf8(byte) ? 0 : 1;
    return width;
}

std::string Padded(std::string text, std::size_t width) {
    const std::size_t have = Width(text);
    if (have < width)
        text.append(width - have, ' ');
    return text + "  ";
}

// Port paths sort as numbers: 1-2.10 after 1-2.9.
bool PortBefore(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i] >= '0' && a[i] <= '9';
        const bool digitB = b[j] >= '0' && b[j] <= '9';
        if (digitA && digitB) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && a[endA] >= '0' && a[endA] <= '9')
                ++endA;
            while (endB < b.size() && b[endB] >= '0' && b[endB] <= '9')
                ++endB;
            const std::string numberA = a.substr(i, endA - i), numberB = b.substr(j, endB - j);
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            if (numberA != numberB)
                return numberA < numberB;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

// Devices with a known port first, by port; then by path.
bool SlotBefore(const StationSlot& a, const StationSlot& b) {
    if (a.port.empty() != b.port.empty())
        return !a.port.empty();
    if (a.port != b.port)
        return PortBefore(a.port, b.port);
    return a.path < b.path;
}

struct Word {
    std::string text;
    Tone tone = Tone::kPlain;
};

// A stretch of text in one tone, as words.
void AddWords(const std::string& text, Tone tone, std::vector<Word>* words) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t space = text.find(' ', start);
        const std::size_t end = space == std::string::npos ? text.size() : space;
        if (end > start)
            words->push_back({text.substr(start, end - start), tone});
        start = end + 1;
    }
}

// The first characters of text that take at most width columns.
std::size_t CutAt(const std::string& text, std::size_t width) {
    std::size_t cut = 0, taken = 0;
    while (cut < text.size()) {
        std::size_t next = cut + 1;
        while (next < text.size() && ContinuesUtf8(text[next]))
            ++next;
        if (taken + 1 > width)
            break;
        ++taken;
        cut = next;
    }
    return cut;
}

const char* Sgr(Tone tone) {
    switch (tone) {
        case Tone::kGood:
            return "\x1b[32m";
        case Tone::kBad:
            return "\x1b[31m";
        case Tone::kWarn:
            return "\x1b[33m";
        case Tone::kPlain:
            break;
    }
    return "";
}

// Lays words out in rows of at most width columns: the first row after `first`, the others
// after `indent` spaces. A word longer than a row is split.
class Flow {
  public:
    Flow(std::size_t width, bool colour, std::vector<std::string>* rows)
        : width_(width), colour_(colour), rows_(rows) {}

    void Lay(const std::string& first, std::size_t indent, const std::vector<Word>& words) {
        Begin(first);
        for (Word word : words) {
            for (;;) {
                const std::size_t need = Width(word.text) + (empty_ ? 0 : 1);
                if (used_ + need <= width_) {
                    Put(word, !empty_);
                    break;
                }
                // A word that fits on a fresh row goes there whole; a longer one is split.
                if (!empty_ && indent + Width(word.text) <= width_) {
                    End();
                    Begin(std::string(indent, ' '));
                    continue;
                }
                const std::size_t room = width_ - used_ - (empty_ ? 0 : 1);
                const std::size_t cut = CutAt(word.text, room);
                if (cut == 0) {
                    End();
                    Begin(std::string(indent, ' '));
                    continue;
                }
                Put({word.text.substr(0, cut), word.tone}, !empty_);
                word.text.erase(0, cut);
                End();
                Begin(std::string(indent, ' '));
            }
        }
        End();
    }

  private:
    void Begin(const std::string& start) {
        row_ = start;
        used_ = Width(start);
        empty_ = true;
        tone_ = Tone::kPlain;
    }

    void Put(const Word& word, bool space) {
        if (space)
            row_ += ' ';
        if (colour_ && word.tone != tone_) {
            if (tone_ != Tone::kPlain)
                row_ += "\x1b[0m";
            row_ += Sgr(word.tone);
            tone_ = word.tone;
        }
        row_ += word.text;
        used_ += Width(word.text) + (space ? 1 : 0);
        empty_ = false;
    }

    void End() {
        if (tone_ != Tone::kPlain)
            row_ += "\x1b[0m";
        tone_ = Tone::kPlain;
        while (!row_.empty() && row_.back() == ' ')
            row_.pop_back();
        rows_->push_back(row_);
    }

    std::size_t width_;
    bool colour_;
    std::vector<std::string>* rows_;
    std::string row_;
    std::size_t used_ = 0;
    bool empty_ = true;
    Tone tone_ = Tone::kPlain;
};

std::vector<Word> Words(const std::string& text, Tone tone = Tone::kPlain) {
    std::vector<Word> words;
    AddWords(text, tone, &words);
    return words;
}

std::string TextsPhrase(const BoardHeader& header) {
    if (!header.hasTexts)
        return "no revision or build";
    return "revision " + (header.revision.empty() ? "none" : ControlsEscaped(header.revision)) +
           ", build " + (header.build.empty() ? "none" : ControlsEscaped(header.build));
}

std::string PortsText(const std::vector<std::string>& ports, const std::string& separator) {
    std::string text;
    for (const std::string& port : ports)
        text += (text.empty() ? "" : separator) + port;
    return text;
}

std::vector<std::string> HeaderRows(const BoardHeader& header, std::size_t width, bool colour) {
    std::vector<std::string> rows;
    Flow flow(width, colour, &rows);
    flow.Lay("", 2,
             Words(ControlsEscaped(header.imagePath) + "  " + std::to_string(header.imageSize) +
                   " bytes, " + TextsPhrase(header) + ", sha256 " +
                   header.sha256.substr(0, kShortHashLength)));
    std::vector<Word> settings = Words(
        "product " + header.product + ", " +
        (header.ports.empty() ? "every port" : "ports " + PortsText(header.ports, ", ")) + ";");
    if (header.recordsPath.empty())
        AddWords("no records kept", Tone::kWarn, &settings);
    else
        AddWords("records " + ControlsEscaped(header.recordsPath), Tone::kPlain, &settings);
    flow.Lay("", 2, settings);
    if (!header.sending.empty()) {
        std::vector<Word> sending =
            Words(header.sending + ";", header.sendingLate ? Tone::kWarn : Tone::kPlain);
        AddWords("to " + header.sendingRoute, Tone::kPlain, &sending);
        flow.Lay("", 2, sending);
    }
    flow.Lay("", 2, Words(TallyText(header.ok, header.failed, header.running, header.stopped)));
    if (!header.note.empty())
        flow.Lay("", 2, Words(header.note, Tone::kWarn));
    if (header.unwrittenRecords > 0)
        flow.Lay("", 2,
                 Words(std::to_string(header.unwrittenRecords) +
                           (header.unwrittenRecords == 1 ? " record" : " records") +
                           " could not be written" +
                           (header.unwrittenPlace.empty()
                                ? std::string(" (on stderr)")
                                : ", kept in " + ControlsEscaped(header.unwrittenPlace)) +
                           ": no more runs start",
                       Tone::kBad));
    return rows;
}

}  // namespace

std::string SlotStateText(const StationSlot& slot) {
    const std::string percent = std::to_string(slot.percent) + " %";
    switch (slot.state) {
        case SlotState::kWaiting:
            return slot.reason.empty() ? "waiting" : "waiting: " + slot.reason;
        case SlotState::kComparing:
            return "comparing " + percent;
        case SlotState::kBurning:
            return "burning " + percent;
        case SlotState::kChecking:
            return "checking the write " + percent;
        case SlotState::kVerifying:
            return "verifying " + percent;
        case SlotState::kOk:
            return slot.unrecorded ? "OK, record NOT written - unplug" : "OK - unplug";
        case SlotState::kFailed:
            // Taken off already: the row keeps how its run ended until the next unit comes.
            return (slot.unrecorded ? "FAILED, record NOT written: " : "FAILED: ") + slot.reason +
                   (slot.unplugged ? "" : " - unplug");
        case SlotState::kStopped:
            return (slot.unrecorded ? "STOPPED, record NOT written: " : "STOPPED: ") + slot.reason +
                   " - unplug";
        case SlotState::kNotRun:
            return slot.reason.empty() ? "not run" : "not run: " + slot.reason;
        case SlotState::kProbing:
            return "checking";
        case SlotState::kNoAccess:
            return slot.reason.empty() ? "no access" : "no access: " + slot.reason;
        case SlotState::kNotStarted:
            return "not started";
    }
    return {};
}

Tone SlotTone(const StationSlot& slot) {
    switch (slot.state) {
        case SlotState::kOk:
            return slot.unrecorded ? Tone::kBad : Tone::kGood;
        case SlotState::kFailed:
        case SlotState::kNoAccess:
            return Tone::kBad;
        case SlotState::kWaiting:
        case SlotState::kStopped:
        case SlotState::kNotRun:
            return Tone::kWarn;
        default:
            return Tone::kPlain;
    }
}

std::vector<std::string> BoardRows(const BoardHeader& header, std::vector<StationSlot> slots,
                                   const BoardFit& fit) {
    // The last column stays free: a terminal that wraps on it would break the count of rows.
    const std::size_t width = static_cast<std::size_t>(std::max(fit.columns - 1, 20));
    // The last row stays free for the cursor.
    const std::size_t height = static_cast<std::size_t>(std::max(fit.rows - 1, 1));
    std::vector<std::string> rows = HeaderRows(header, width, fit.colour);
    if (slots.empty()) {
        rows.push_back("no device attached: plug one in");
        rows.resize(std::min(rows.size(), height));
        return rows;
    }
    std::stable_sort(slots.begin(), slots.end(), SlotBefore);
    std::size_t placeWidth = 0, serialWidth = 0;
    for (const StationSlot& slot : slots) {
        placeWidth = std::max(placeWidth, Width(ControlsEscaped(Place(slot))));
        serialWidth = std::max(serialWidth, Width(ControlsEscaped(slot.serialNumber)));
    }
    // The header stays whole where the terminal has room for it and one more row.
    if (rows.size() + 1 > height)
        rows.resize(height > 1 ? height - 1 : 0);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const StationSlot& slot = slots[i];
        std::string lead = Padded(ControlsEscaped(Place(slot)), placeWidth) + Ids(slot) + "  ";
        if (serialWidth > 0)
            lead += Padded(ControlsEscaped(slot.serialNumber), serialWidth);
        std::vector<std::string> own;
        Flow flow(width, fit.colour, &own);
        const std::vector<Word> state = Words(ControlsEscaped(SlotStateText(slot)), SlotTone(slot));
        if (Width(lead) <= width / kMostLeadShare) {
            flow.Lay(lead, Width(lead), state);
        } else {
            flow.Lay("", kStateIndent, Words(lead));
            flow.Lay(std::string(kStateIndent, ' '), kStateIndent, state);
        }
        const bool last = i + 1 == slots.size();
        if (rows.size() + own.size() + (last ? 0 : 1) > height) {
            rows.push_back("+" + std::to_string(slots.size() - i) + " more below");
            break;
        }
        rows.insert(rows.end(), own.begin(), own.end());
    }
    return rows;
}

std::string EventField(const std::string& text) {
    const bool plain =
        !text.empty() && text != "-" && text.find_first_of(" \"") == std::string::npos;
    if (plain)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string EventLine(StationEvent event, const StationSlot& slot, const std::string& detail) {
    static const char* const kNames[] = {"attached", "started", "waiting", "finished", "removed"};
    std::string line = kNames[static_cast<int>(event)];
    line += " " + (slot.port.empty() ? std::string("-") : EventField(slot.port));
    line += " " + Ids(slot);
    line += " " + (slot.serialNumber.empty() ? std::string("-") : EventField(slot.serialNumber));
    line += " " + EventField(slot.path);
    if (event == StationEvent::kFinished) {
        switch (slot.state) {
            case SlotState::kOk:
                line += ": OK";
                break;
            case SlotState::kStopped:
                line += ": STOPPED: " + slot.reason;
                break;
            default:
                line += ": FAILED: " + slot.reason;
                break;
        }
    }
    if (!detail.empty())
        line += (event == StationEvent::kFinished ? "; " : ": ") + detail;
    return line;
}

std::string StartEventLine(const BoardHeader& header) {
    const auto text = [](const std::string& value) {
        return value.empty() ? std::string("-") : EventField(value);
    };
    return "station image " + EventField(header.imagePath) + " size " +
           std::to_string(header.imageSize) + " revision " +
           (header.hasTexts ? text(header.revision) : "-") + " build " +
           (header.hasTexts ? text(header.build) : "-") + " sha256 " + header.sha256 + " device " +
           header.product + " ports " +
           (header.ports.empty() ? std::string("*") : EventField(PortsText(header.ports, ","))) +
           " records " + text(header.recordsPath) +
           (header.sendingRoute.empty() ? "" : " sent-to " + EventField(header.sendingRoute));
}
