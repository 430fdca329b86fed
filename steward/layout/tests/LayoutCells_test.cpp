// Cell numbering of the layout and the layout as the recorder reads it back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "common/config/MainSettings.h"
#include "monitor/core/RecorderSettings.h"
#include "monitor/core/TileGeometry.h"
#include "platform/Profile.h"
#include "steward/layout/LayoutCells.h"

namespace steward {
namespace {

// Every numbered cell in the table must give back its own row and column, the count must match,
// and the number one past the count must have no position. In the rows with a hot-spot block, the
// block takes the bottom-right corner and the cells run row by row around it. For example, 3 x 3
// with a 2 x 2 block gives 9 − 4 = 5 cells.
TEST(LayoutCells, NumberingTable) {
    // Each row: width, mode, hot-spot width, the grid row by row (0 = hot spot).
    const struct {
        // Mode 0 is no hot spot, 1 is a block inside the grid and 2 is the second monitor; only
        // mode 1 takes cells away.
        int width, mode, hot;
        int count;
        // width × width entries, row-major.
        std::vector<int> grid;
    } rows[] = {
        {1, 0, 1, 1, {1}},
        {2, 0, 1, 4, {1, 2, 3, 4}},
        {2, 1, 1, 3, {1, 2, 3, 0}},
        {3, 1, 2, 5, {1, 2, 3, 4, 0, 0, 5, 0, 0}},
        {3, 2, 2, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}},  // hot spot on the second monitor: no block
        {4, 1, 2, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 11, 12, 0, 0}},
        {4, 1, 3, 7, {1, 2, 3, 4, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0}},
        {4, 0, 3, 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.width << " mode " << row.mode << " hot " << row.hot);
        EXPECT_EQ(CameraCellCount(row.width, row.mode, row.hot), row.count);
        for (int r = 0; r < row.width; ++r)
            for (int c = 0; c < row.width; ++c) {
                // Row r, column c sits at index r × width + c; for example, row 2, column 0 of a
                // 3-wide grid is entry 6.
                const int cell = row.grid[static_cast<size_t>(r * row.width + c)];
                EXPECT_EQ(CellAt(r, c, row.width, row.mode, row.hot), cell) << r << "," << c;
                // A hot-spot square has no camera cell, so it has no position to trace back.
                if (cell == 0) continue;
                int pr = -1, pc = -1;
                // ASSERT stops this test here, so the expectations below never read an unset
                // position.
                ASSERT_TRUE(CellPosition(cell, row.width, row.mode, row.hot, &pr, &pc));
                EXPECT_EQ(pr, r);
                EXPECT_EQ(pc, c);
            }
        int r, c;
        // One past the last cell lies in the hot spot or beyond the grid, so it has no position.
        EXPECT_FALSE(CellPosition(row.count + 1, row.width, row.mode, row.hot, &r, &c));
    }
}

// Driver facts for one model with four cameras and no PTZ; both devices below point at this one
// object.
class FourCameras : public vg::config::DriverFacts {
public:
    int DeviceId() const override { return 8; }
    int NumberOfCameras() const override { return 4; }
    bool IsPtzDevice() const override { return false; }
    std::string TypeName() const override { return "Kivo 5810"; }
};

// A 3 x 3 grid with a 2 x 2 hot spot written by Steward's settings writer: the recorder makes
// five tiles, and tile n shows the camera of cell n at the cell's place in the grid.
TEST(LayoutCells, RecorderShowsTheCamerasOfTheCells) {
    FourCameras driver;
    vg::config::CDeviceMap devices;
    auto a = std::make_unique<vg::config::CDeviceRecord>();
    a->identifier = "00408C00000A";
    a->Label = "Gate";
    a->driver = &driver;
    auto b = std::make_unique<vg::config::CDeviceRecord>();
    b->identifier = "00408C00000B";
    b->Label = "Yard";
    b->driver = &driver;
    // SetAt keeps the record and returns the stored pointer, which is what the layout cells hold.
    vg::config::CDeviceRecord* gate = devices.SetAt(std::move(a));
    vg::config::CDeviceRecord* yard = devices.SetAt(std::move(b));

    LayoutValues layout;
    layout.width = 3;
    layout.hotSpotMode = kHotSpotInGrid;
    layout.hotSpotWidth = 2;
    // Cell 1 shows the fourth camera of Yard; cameras are numbered from 0 here.
    layout.cells[0] = {yard, 3};
    layout.cells[2] = {gate, 0};
    layout.cells[4] = {gate, 2};  // cell 5: bottom-left
    // Index 9 is cell 10, past the 3 × 3 − 2 × 2 = 5 camera cells; the next line empties it. The
    // read-back loop further down compares against this cleared layout.
    layout.cells[9] = {yard, 1};  // beyond the five camera cells
    ClearCellsBeyond(layout, CameraCellCount(3, kHotSpotInGrid, 2));

    vg::config::MainSettings settings;
    StoreLayout(layout, settings);
    // mkdtemp fills in the XXXXXX part of the array itself and returns null on failure.
    char folder[] = "/tmp/steward-layout-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/Vigilor2.ini";
    std::string error;
    ASSERT_TRUE(vg::config::SaveMainSettings(path, settings, devices, nullptr, &error)) << error;

    const vg::ProfileFile ini = vg::ProfileFile::Load(path);
    const vg::ScreenSettings screen = vg::ReadScreenSettings(ini);
    // The screen settings are read back from the file as the recorder would, laid out on a 1280 ×
    // 1024 screen: five tiles around the hot spot.
    const vg::TileLayout tiles = vg::ComputeTileLayout(1280, 1024, screen);
    ASSERT_EQ(tiles.tiles.size(), 5u);
    ASSERT_TRUE(tiles.hasHotSpot);
    // Only device id 8, the driver above, counts as a known model.
    const auto cameras = vg::ReadCameraLayout(ini, static_cast<int>(tiles.tiles.size()), [](int id) { return id == 8; });
    ASSERT_EQ(cameras.size(), 5u);
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const LayoutCell& cell = layout.cells[static_cast<size_t>(n - 1)];
        const vg::TileCamera& tile = cameras[static_cast<size_t>(n - 1)];
        // A tile has a camera attached exactly when its cell is filled.
        EXPECT_EQ(tile.attached, !cell.Empty());
        if (!cell.Empty()) {
            EXPECT_EQ(tile.section, cell.device->identifier);
            // The file numbers cameras from 1 and the layout from 0: the layout's camera 3 is the
            // file's camera 4.
            EXPECT_EQ(tile.camera, cell.camera + 1);
        }
        int row = 0, column = 0;
        ASSERT_TRUE(CellPosition(n, 3, kHotSpotInGrid, 2, &row, &column));
        const vg::Rect& r = tiles.tiles[static_cast<size_t>(n - 1)];
        // Column and row come from the tile's top-left corner, minus the margin, divided by the
        // tile size; cell 5 must come out at row 2, column 0.
        EXPECT_EQ((r.left - vg::kTileMargin) / tiles.tileWidth, column);
        EXPECT_EQ((r.top - vg::kTileMargin) / tiles.tileHeight, row);
    }
    // Read back by Steward, the cells are the ones edited.
    vg::config::MainSettings again;
    vg::config::CDeviceMap reread;
    // The loader finds the stub driver only for id 8, as the recorder check above did.
    vg::config::LoadMainSettings(path, [&](int id) -> const vg::config::DriverFacts* { return id == 8 ? &driver : nullptr; },
                             vg::config::MainSettingsDefaults::Steward(folder), again, reread, nullptr);
    const LayoutValues back = LayoutFromSettings(again, reread);
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.hotSpotMode, kHotSpotInGrid);
    EXPECT_EQ(back.hotSpotWidth, 2);
    // Every cell is compared, including index 9, which was emptied before storing.
    for (int i = 0; i < kLayoutCells; ++i) {
        EXPECT_EQ(back.cells[static_cast<size_t>(i)].Empty(), layout.cells[static_cast<size_t>(i)].Empty()) << i;
        if (!back.cells[static_cast<size_t>(i)].Empty()) {
            EXPECT_EQ(back.cells[static_cast<size_t>(i)].device->identifier,
                      layout.cells[static_cast<size_t>(i)].device->identifier);
        }
    }
    // Removes the temporary folder and the settings file in it.
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

}  // namespace
}  // namespace steward

namespace steward {
namespace {

// A device whose driver is missing is kept outside the records, so the layout shows its cell as
// empty. Storing must still write that cell back, while a cell whose device is in neither list is
// dropped.
TEST(LayoutCells, ACellOfADeviceKeptForWantOfItsDriverSurvivesTheDialog) {
    vg::config::CDeviceMap devices;
    // Identifier, model 77 and label of a device kept without its driver.
    devices.Kept().push_back({"00408C000099", 77, "Gate", {}});
    vg::config::MainSettings settings;
    // Index 3 is cell 4, and its camera is the second one.
    settings.cells[3] = {"00408C000099", 1};  // the dialog could not show it: its cell stays empty there
    settings.cells[4] = {"00408C000098", 0};  // a device that is gone
    const LayoutValues layout = LayoutFromSettings(settings, devices);
    // StoreLayout is given the device map here, which lets it find the kept device and keep its
    // cell.
    StoreLayout(layout, settings, &devices);
    EXPECT_EQ(settings.cells[3], (vg::config::MonitorCell{"00408C000099", 1}));
    EXPECT_TRUE(settings.cells[4].Empty());
}

}  // namespace
}  // namespace steward
