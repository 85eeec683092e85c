#include "stationui/board_layout.h"

#include <algorithm>

namespace {

struct Grid {
    int columns = 0;
    int rows = 0;
    int width = 0;
    int height = 0;
};

Grid GridOf(int count, int columns, int areaWidth, int areaHeight, int gap) {
    Grid grid;
    grid.columns = columns;
    grid.rows = (count + columns - 1) / columns;
    grid.width = (areaWidth - gap * (columns + 1)) / columns;
    grid.height = (areaHeight - gap * (grid.rows + 1)) / grid.rows;
    return grid;
}

// How large a tile of this grid reads: its height, or its width as far as the shape allows.
long long Score(const Grid& grid) {
    if (grid.width <= 0 || grid.height <= 0)
        return -1;
    const long long heightAsWidth = static_cast<long long>(grid.height) * kTileAspectPercent / 100;
    return std::min<long long>(grid.width, heightAsWidth);
}

}  // namespace

std::vector<RECT> LayOutTiles(int count, const RECT& area, int gap) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (count <= 0 || width <= 0 || height <= 0)
        return {};
    Grid best;
    long long bestScore = -1;
    for (int columns = 1; columns <= count; ++columns) {
        const Grid grid = GridOf(count, columns, width, height, gap);
        // Ties go to fewer columns: a rectangle of rows reads in the order sockets are named.
        if (Score(grid) > bestScore) {
            best = grid;
            bestScore = Score(grid);
        }
    }
    if (bestScore <= 0)
        return {};
    std::vector<RECT> tiles;
    for (int i = 0; i < count; ++i) {
        const int column = i % best.columns;
        const int row = i / best.columns;
        RECT tile;
        tile.left = area.left + gap + column * (best.width + gap);
        tile.top = area.top + gap + row * (best.height + gap);
        tile.right = tile.left + best.width;
        tile.bottom = tile.top + best.height;
        tiles.push_back(tile);
    }
    return tiles;
}
