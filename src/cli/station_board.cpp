#include "cli/station_board.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace {

constexpr std::size_t kShortHashLength = 12;

std::string Ids(const StationSlot& slot) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", slot.vendorId, slot.productId);
    return text;
}

// The port where known, else the path: what the technician finds the device by.
std::string Place(const StationSlot& slot) {
    return slot.port.empty() ? slot.path : slot.port;
}

std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width)
        text.append(width - text.size(), ' ');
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

}  // namespace

std::string SlotStateText(const StationSlot& slot) {
    switch (slot.state) {
        case SlotState::kWaiting:
            return slot.reason.empty() ? "waiting" : "waiting: " + slot.reason;
        case SlotState::kBurning:
            return "burning " + std::to_string(slot.percent) + " %";
        case SlotState::kVerifying:
            return "verifying " + std::to_string(slot.percent) + " %";
        case SlotState::kOk:
            return slot.unrecorded ? "OK, record NOT written - unplug" : "OK - unplug";
        case SlotState::kFailed:
            // Before the reason: the board cuts long lines.
            return (slot.unrecorded ? "FAILED, record NOT written: " : "FAILED: ") + slot.reason +
                   " - unplug";
    }
    return {};
}

std::string TallyText(int ok, int failed, int running) {
    return "OK " + std::to_string(ok) + ", failed " + std::to_string(failed) + ", running " +
           std::to_string(running);
}

std::vector<std::string> BoardLines(const BoardHeader& header, std::vector<StationSlot> slots) {
    std::vector<std::string> lines;
    std::string image = header.imageName;
    image += header.hasTexts
                 ? "  revision " + (header.revision.empty() ? "none" : header.revision) +
                       ", build " + (header.build.empty() ? "none" : header.build)
                 : "  (no revision or build)";
    image += "  sha256 " + header.sha256.substr(0, kShortHashLength);
    lines.push_back(image);
    lines.push_back(TallyText(header.ok, header.failed, header.running));
    if (!header.note.empty())
        lines.push_back(header.note);
    if (slots.empty()) {
        lines.push_back("no device attached: plug one in");
        return lines;
    }
    std::stable_sort(slots.begin(), slots.end(), SlotBefore);
    std::size_t placeWidth = 0, serialWidth = 0;
    for (const StationSlot& slot : slots) {
        placeWidth = std::max(placeWidth, Place(slot).size());
        serialWidth = std::max(serialWidth, slot.serialNumber.size());
    }
    for (const StationSlot& slot : slots) {
        std::string line = Padded(Place(slot), placeWidth) + Ids(slot) + "  ";
        if (serialWidth > 0)
            line += Padded(slot.serialNumber, serialWidth);
        lines.push_back(line + SlotStateText(slot));
    }
    return lines;
}

std::string EventLine(StationEvent event, const StationSlot& slot, const std::string& detail) {
    static const char* const kNames[] = {"attached", "started", "waiting", "finished", "removed"};
    std::string line = kNames[static_cast<int>(event)];
    if (!slot.port.empty())
        line += " " + slot.port;
    line += " " + Ids(slot);
    if (!slot.serialNumber.empty())
        line += " " + slot.serialNumber;
    line += " " + slot.path;
    if (event == StationEvent::kFinished)
        line += slot.state == SlotState::kOk ? ": OK" : ": FAILED: " + slot.reason;
    if (!detail.empty())
        line += (event == StationEvent::kFinished ? "; " : ": ") + detail;
    return line;
}
