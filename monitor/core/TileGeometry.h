#pragma once
// Screen geometry of the main window: the camera tiles, the hot-spot block and the control
// column at the right edge. Pure arithmetic, so the layouts can be checked without a screen.
#include <vector>

#include "monitor/core/RecorderSettings.h"

namespace vg {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// Width of the control column that the tiles leave free at the right edge.
inline constexpr int kControlColumnWidth = 92;
inline constexpr int kTileMargin = 5;
inline constexpr int kFirstTileChildId = 1234;
inline constexpr int kHotSpotChildId = 1301;

struct TileLayout {
    int tileWidth = 0;
    int tileHeight = 0;
    std::vector<Rect> tiles;  // row-major; tile i has child id 1234 + i
    bool hasHotSpot = false;  // HotSpotMode 1: the enlarged view is a child over the hot-spot cells
    Rect hotSpot;
};

// Tile width = (screen width - 92) / columns, tile height = (screen height - 5) / rows; with
// HotSpotMode 1 the bottom-right HotSpotWidth x HotSpotHeight cells form the hot spot and get
// no tile.
TileLayout ComputeTileLayout(int screenWidth, int screenHeight, const ScreenSettings& screen);

}  // namespace vg
