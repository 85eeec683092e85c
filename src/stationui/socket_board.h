#pragma once
// The board's tiles from the station file's sockets and the station's slots. A socket named
// in the station file always has its tile; a port it does not name gets one when a device
// first appears there, named by its port, and keeps it while the window shows this station.
// A tile whose device went away shows Empty again.

#include <string>
#include <vector>

#include "station/board_model.h"
#include "station/station_file.h"
#include "stationui/tile_state.h"

class SocketBoard {
  public:
    // A new station: the named sockets' tiles, all empty; tiles found before are dropped.
    void SetSockets(const std::vector<StationSocket>& sockets);
    // Puts each slot into its socket's tile (a new tile for a port no tile has), and shows
    // every other tile empty. True when tiles were added.
    bool Show(const std::vector<StationSlot>& slots);

    const std::vector<TileState>& Tiles() const { return tiles_; }

  private:
    // The port a tile stands for; a device whose port the system does not tell is placed by
    // its path.
    static std::string KeyOf(const StationSlot& slot);

    std::vector<TileState> tiles_;
    std::vector<std::string> keys_;  // one per tile
    int portless_ = 0;               // tiles named for devices without a port
};
