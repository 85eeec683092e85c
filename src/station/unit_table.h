#pragma once
// The station's units: one plug of one device each. Only the system's word changes the
// table: an arrival (the first listing, an enumeration that finds a plug it has not seen, the
// watch's notice) and the removal of that very plug (its notice, or its path gone from the
// system's list or listed with another plug). A look at a device that fails is none of the
// table's business. Repeats are harmless: an arrival of a live plug and a removal of an
// unknown one change nothing.

#include <string>
#include <vector>

// What tells one plug from another: the interface path and, where the system numbers its
// plugs (Linux: the USB device number; the simulator: its plug number), that number. On
// Windows the path holds the device instance. Paths compare without case (Windows' are
// case-insensitive, and a notice may spell one otherwise than the list).
std::string PlugSystemId(const std::wstring& path, const std::string& plugNumber);

// One interface as the system lists it, with nothing sent to it.
struct ListedPlug {
    std::wstring path;
    std::string systemId;
};

struct Unit {
    int id = 0;  // from 1, in the order the units arrived: records and the board name it
    std::string systemId;
    std::wstring path;
};

class UnitTable {
  public:
    // The unit of this plug: a new one, or the live one of that plug (born then false).
    const Unit& Arrived(const std::string& systemId, const std::wstring& path, bool* born);
    // Ends the live unit of this plug: its id, or 0 when none is live.
    int Removed(const std::string& systemId);
    // A whole listing: units whose plug is not in it end (their ids are returned), then every
    // listed plug arrives (new units in *born, in listing order).
    std::vector<int> Listed(const std::vector<ListedPlug>& plugs, std::vector<int>* born);

    // The live unit at this path, or null.
    const Unit* AtPath(const std::wstring& path) const;
    const Unit* Find(int id) const;
    std::size_t Size() const { return units_.size(); }

  private:
    std::vector<Unit> units_;  // live, in the order they arrived
    int lastId_ = 0;
};
