#pragma once
// Where the tiles go: one grid of equal tiles that fills the board's area, with as many
// columns as make the tiles largest for their shape.

#include <windows.h>

#include <vector>

// Tiles this much wider than tall show their lines best; the grid leans towards it.
constexpr int kTileAspectPercent = 160;

// count rectangles inside area, row by row, gap pixels apart and from the area's edges.
// Empty when count is 0 or the area has no room for a tile of a pixel.
std::vector<RECT> LayOutTiles(int count, const RECT& area, int gap);
