/*
 * Maps grid positions to camera cell numbers counted from 1, for a square grid whose bottom-right
 * hot-spot block holds no cameras, and moves the layout to and from the main settings.
 * HotSpotBlock gives the block side that CellAt, CameraCellCount and CellPosition all use, so the
 * numbering and the count agree in every mode.
 */
#include "steward/layout/LayoutCells.h"

#include <algorithm>

#include "common/config/MainSettings.h"

namespace steward {

int HotSpotBlock(int width, int mode, int hotSpotWidth) {
    // Only mode 1 reserves grid cells. Clamping to width - 1 leaves at least the first row and
    // column for cameras; width 3 with hotSpotWidth 5 gives block 2.
    if (mode != kHotSpotInGrid) return 0;
    return std::clamp(hotSpotWidth, 0, std::max(0, width - 1));
}

int CameraCellCount(int width, int mode, int hotSpotWidth) {
    const int block = HotSpotBlock(width, mode, hotSpotWidth);
    // Width 4 with block 2 gives 16 - 4 = 12 camera cells.
    return width * width - block * block;
}

int CellAt(int row, int column, int width, int mode, int hotSpotWidth) {
    if (row < 0 || column < 0 || row >= width || column >= width) return 0;
    const int block = HotSpotBlock(width, mode, hotSpotWidth);
    const int first = width - block;  // first row and column of the block
    if (row >= first && column >= first) return 0;
    // Full rows above the block, then the shortened rows beside it.
    if (row < first) return row * width + column + 1;
    // Width 4, block 2 (first = 2): rows 0 and 1 hold cells 1 to 8. Row 2, column 1 gives 2*4 +
    // 0*2 + 1 + 1 = 10, and row 3, column 0 gives 8 + 2 + 0 + 1 = 11.
    return first * width + (row - first) * first + column + 1;
}

// Linear search over at most 16 positions. Cell 0, or a number past CameraCellCount, returns false
// and leaves row and column untouched.
bool CellPosition(int cell, int width, int mode, int hotSpotWidth, int* row, int* column) {
    for (int r = 0; r < width; ++r)
        for (int c = 0; c < width; ++c)
            if (CellAt(r, c, width, mode, hotSpotWidth) == cell && cell > 0) {
                *row = r;
                *column = c;
                return true;
            }
    return false;
}

void ClearCellsBeyond(LayoutValues& values, int count) {
    // A negative count empties all 16 cells.
    for (int i = std::max(0, count); i < kLayoutCells; ++i) values.cells[static_cast<size_t>(i)] = LayoutCell{};
}

LayoutValues LayoutFromSettings(const vg::config::MainSettings& settings, const vg::config::CDeviceMap& devices) {
    LayoutValues v;
    v.width = std::clamp(settings.screen.Width, 1, kMaxLayoutWidth);
    v.hotSpotMode = std::clamp(settings.screen.HotSpotMode, 0, 2);
    // Kept between 1 and width - 1 even outside mode 1; with width 1 both bounds are 1.
    v.hotSpotWidth = std::clamp(settings.screen.HotSpotWidth, 1, std::max(1, v.width - 1));
    v.dualScreen = settings.screen.DualScreenSupport ? 1 : 0;
    for (int i = 0; i < kLayoutCells; ++i) {
        const vg::config::MonitorCell& m = settings.cells[static_cast<size_t>(i)];
        if (m.Empty()) continue;
        if (vg::config::CDeviceRecord* device = devices.Lookup(m.device)) v.cells[static_cast<size_t>(i)] = {device, m.camera};
    }
    return v;
}

void StoreLayout(const LayoutValues& v, vg::config::MainSettings& settings, const vg::config::CDeviceMap* devices) {
    settings.screen.Width = v.width;
    settings.screen.HotSpotMode = v.hotSpotMode;
    settings.screen.HotSpotWidth = v.hotSpotWidth;
    settings.screen.DualScreenSupport = v.dualScreen;
    for (int i = 0; i < kLayoutCells; ++i) {
        const LayoutCell& cell = v.cells[static_cast<size_t>(i)];
        vg::config::MonitorCell& m = settings.cells[static_cast<size_t>(i)];
        // When the dialog left the cell empty, a stored device that is absent from the map but
        // found by FindKept keeps its cell. Cameras the dialog could not list are therefore not
        // erased.
        if (cell.Empty() && devices && !m.Empty() && !devices->Lookup(m.device) && devices->FindKept(m.device)) continue;
        m = cell.Empty() ? vg::config::MonitorCell{} : vg::config::MonitorCell{cell.device->identifier, cell.camera};
    }
}

}  // namespace steward
