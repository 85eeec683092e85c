#pragma once
// What the station shows: on a terminal a board redrawn in place (a header with the image,
// the filters, the records file and the tally, one line per attached device ordered by
// port, then path); otherwise one line per event. Pure text: the station decides when to
// draw, the screen where.

#include <cstdint>
#include <string>
#include <vector>

#include "station/board_model.h"

// How a part of a line is shown where the terminal has colour.
enum class Tone { kPlain, kGood, kBad, kWarn };

// The screen the board is laid out for.
struct BoardFit {
    int columns = 80;
    int rows = 24;
    bool colour = false;
};

// The board as screen rows: every row narrower than the terminal (so that none wraps and the
// redraw can count them), no more rows than leave the last one free. The header and tally
// stay; a long state wraps under itself, never cut; devices that do not fit are counted in a
// last "+N more below". Text from devices and files has its control characters escaped;
// colour (SGR) is added only with fit.colour.
std::vector<std::string> BoardRows(const BoardHeader& header, std::vector<StationSlot> slots,
                                   const BoardFit& fit);

// "waiting", "burning 45 %", "checking the write 80 %", "OK - unplug",
// "FAILED: reason - unplug".
std::string SlotStateText(const StationSlot& slot);
Tone SlotTone(const StationSlot& slot);

// One line for a log that is not a terminal, in columns: "attached 1-2.3 0a12:0001 SN123
// /dev/hidraw3" ("-" for a port or serial number the device does not have; a serial number
// with spaces or quotes in double quotes); a finished line ends with the slot's state
// ("OK", "FAILED: reason"); detail, when given, follows after a colon. The screen puts the
// time in front.
std::string EventLine(StationEvent event, const StationSlot& slot, const std::string& detail = {});

// The first event line: the image, the filters and the records file.
std::string StartEventLine(const BoardHeader& header);

// A field of an event line: as it is, or in double quotes (with \" and \\ inside) when it
// is empty or "-" or holds a space or a double quote, so that the columns stay.
std::string EventField(const std::string& text);
