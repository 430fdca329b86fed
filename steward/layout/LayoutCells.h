#pragma once
// The recorder's screen grid as the administration program edits it: a square grid of 1 to 4
// cells a side, optionally with a hot-spot block in its bottom-right corner, and the camera of
// each camera cell. Camera cells are numbered from 1 row by row, left to right, skipping the
// hot-spot block -- the order in which the recorder creates its tiles, so cell n is tile n.
#include <array>
#include <string>

namespace vg::config {
class CDeviceMap;
class CDeviceRecord;
struct MainSettings;
}  // namespace vg::config

namespace steward {

inline constexpr int kMaxLayoutWidth = 4;
inline constexpr int kLayoutCells = 16;

enum HotSpotMode { kNoHotSpot = 0, kHotSpotInGrid = 1, kHotSpotOnSecondMonitor = 2 };

// The camera of one cell: a device record of the main window's map and a camera index from 0.
struct LayoutCell {
    vg::config::CDeviceRecord* device = nullptr;
    int camera = 0;
    bool Empty() const { return device == nullptr; }
    bool operator==(const LayoutCell&) const = default;
};

struct LayoutValues {
    int width = 1;         // Width (= Height)
    int hotSpotMode = 0;   // HotSpotMode
    int hotSpotWidth = 1;  // HotSpotWidth (= HotSpotHeight), used in mode 1
    int dualScreen = 0;    // DualScreenSupport
    std::array<LayoutCell, kLayoutCells> cells{};
};

// Side of the hot-spot block inside the grid: HotSpotWidth in mode 1, else 0.
int HotSpotBlock(int width, int mode, int hotSpotWidth);
// Width^2 - block^2.
int CameraCellCount(int width, int mode, int hotSpotWidth);
// The camera cell (1-based) at row r, column c; 0 for the hot-spot block or outside the grid.
int CellAt(int row, int column, int width, int mode, int hotSpotWidth);
// Row and column of camera cell n (1-based); false when there is no such cell.
bool CellPosition(int cell, int width, int mode, int hotSpotWidth, int* row, int* column);
// Empties every cell from count + 1 on.
void ClearCellsBeyond(LayoutValues& values, int count);

// The layout as stored: [Screen] and the 16 [Cameras] cells of the main settings.
// Cells whose device is not in the map stay empty.
LayoutValues LayoutFromSettings(const vg::config::MainSettings& settings, const vg::config::CDeviceMap& devices);
// With devices given, a cell showing a camera of a device kept unedited (its driver is missing,
// so the dialog could not show it) stays as it is when the dialog left the cell empty.
void StoreLayout(const LayoutValues& values, vg::config::MainSettings& settings,
                 const vg::config::CDeviceMap* devices = nullptr);

}  // namespace steward
