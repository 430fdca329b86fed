/*
 * Divides the screen, minus a control column, into a grid of equal tile rectangles listed row by
 * row. In hot-spot mode 1, the bottom-right block of cells is left out of the grid and returned as
 * one larger hot-spot rectangle.
 */
#include "monitor/core/TileGeometry.h"

#include <algorithm>

namespace vg {

TileLayout ComputeTileLayout(int screenWidth, int screenHeight, const ScreenSettings& screen) {
    TileLayout layout;
    // The reader clamps already; clamp again so that no caller can divide by zero.
    const int columns = std::clamp(screen.width, 1, kMaxGridSide);
    const int rows = std::clamp(screen.height, 1, kMaxGridSide);
    const int hotW = std::clamp(screen.hotSpotWidth, 1, columns);
    const int hotH = std::clamp(screen.hotSpotHeight, 1, rows);
    // Integer division leaves the remainder pixels unused at the right and bottom. A screen
    // narrower than the control column gives zero-width tiles.
    layout.tileWidth = std::max(0, screenWidth - kControlColumnWidth) / columns;
    layout.tileHeight = std::max(0, screenHeight - kTileMargin) / rows;
    const int w = layout.tileWidth, h = layout.tileHeight;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Example: 4 columns, 3 rows and a 2x2 hot spot skip cells with c of 2 or more and r
            // of 1 or more, leaving 8 tiles.
            if (screen.hotSpotMode == 1 && c >= columns - hotW && r >= rows - hotH) continue;
            // Only the left and top edges are inset by kTileMargin. The right and bottom edges sit
            // on the cell boundary.
            layout.tiles.push_back({c * w + kTileMargin, r * h + kTileMargin, (c + 1) * w, (r + 1) * h});
        }
    }
    if (screen.hotSpotMode == 1) {
        layout.hasHotSpot = true;
        layout.hotSpot = {(columns - hotW) * w + kTileMargin, (rows - hotH) * h + kTileMargin, columns * w, rows * h};
    }
    return layout;
}

}  // namespace vg
