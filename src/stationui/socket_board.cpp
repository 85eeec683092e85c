/*
 * Keeps two lists in step, the tiles and the key each stands for, so that an index found in one is
 * valid in the other. SetSockets starts both afresh; Show then matches slots to tiles by key and
 * only ever appends, so a tile keeps its place between calls.
 */
#include "stationui/socket_board.h"

#include <algorithm>

#include "stationui/shown_text.h"

void SocketBoard::SetSockets(const std::vector<StationSocket>& sockets) {
    tiles_.clear();
    keys_.clear();
    portless_ = 0;
    for (const StationSocket& socket : sockets) {
        TileState tile;
        tile.name = ShownText(socket.name);
        tiles_.push_back(tile);
        keys_.push_back(socket.port);
    }
}

bool SocketBoard::Show(const std::vector<StationSlot>& slots) {
    const std::size_t before = tiles_.size();
    for (TileState& tile : tiles_)
        tile.occupied = false;
    for (const StationSlot& slot : slots) {
        const std::string key = KeyOf(slot);
        auto found = std::find(keys_.begin(), keys_.end(), key);
        if (found == keys_.end()) {
            TileState tile;
            // The first device without a port is "Device 1", the next new path "Device 2"; a known
            // path keeps its tile and number.
            tile.name = slot.port.empty() ? L"Device " + std::to_wstring(++portless_)
                                          : ShownText(slot.port);
            tiles_.push_back(tile);
            keys_.push_back(key);
            // push_back may have moved the keys, so the old iterator cannot be used.
            found = keys_.end() - 1;
        }
        TileState& tile = tiles_[static_cast<std::size_t>(found - keys_.begin())];
        tile.occupied = true;
        tile.slot = slot;
    }
    return tiles_.size() != before;
}

std::string SocketBoard::KeyOf(const StationSlot& slot) {
    // A path cannot look like a port: ports hold no backslash or slash.
    return slot.port.empty() ? "path:" + slot.path : slot.port;
}
