/*
 * Checks the main window's layouts against fixed pixel rectangles on a 1024 x 768 screen.
 * ComputeTileLayout turns a ScreenSettings grid into tiles, an optional hot spot and a cell size.
 * PlaceControlColumn positions every template control in the right-hand column, checked against
 * its FindControl entry. MainWindowControls must hold exactly the listed ids.
 */
#include <gtest/gtest.h>

#include <set>

#include "monitor/core/MainWindowLayout.h"
#include "monitor/core/TileGeometry.h"

namespace {

using vg::Rect;

// Hot spot size defaults to one cell and mode to 0; the cases below show modes 0 and 2 give no hot
// spot in this window while mode 1 does.
vg::ScreenSettings Grid(int w, int h, int mode = 0, int hotW = 1, int hotH = 1) {
    vg::ScreenSettings s;
    s.width = w;
    s.height = h;
    s.hotSpotMode = mode;
    s.hotSpotWidth = hotW;
    s.hotSpotHeight = hotH;
    return s;
}

TEST(TileLayout, LayoutsOfTheScreenSettings) {
    struct Case {
        const char* name;
        vg::ScreenSettings screen;
        size_t tiles;
        Rect first, last;
        bool hotSpot;
        Rect hot;
    } cases[] = {
        {"1x1", Grid(1, 1), 1, {5, 5, 932, 763}, {5, 5, 932, 763}, false, {}},
        {"2x2", Grid(2, 2), 4, {5, 5, 466, 381}, {471, 386, 932, 762}, false, {}},
        {"3x3 hot spot 2x2", Grid(3, 3, 1, 2, 2), 5, {5, 5, 310, 254}, {5, 513, 310, 762}, true, {315, 259, 930, 762}},
        {"4x4 hot spot on second monitor", Grid(4, 4, 2, 2, 2), 16, {5, 5, 233, 190}, {704, 575, 932, 760}, false, {}},
        {"3x3 hot spot sizes without mode", Grid(3, 3, 0, 2, 2), 9, {5, 5, 310, 254}, {625, 513, 930, 762}, false, {}},
        {"2x2 hot spot 1x1", Grid(2, 2, 1, 1, 1), 3, {5, 5, 466, 381}, {5, 386, 466, 762}, true, {471, 386, 932, 762}},
    };
    // Tile count follows from the grid minus the cells the hot spot covers, e.g. 3 x 3 with a 2 x
    // 2 hot spot gives 9 - 4 = 5 tiles.
    for (const Case& c : cases) {
        auto layout = vg::ComputeTileLayout(1024, 768, c.screen);
        // ASSERT ends the test on a wrong count, so front() and back() are never called on an
        // empty list.
        ASSERT_EQ(layout.tiles.size(), c.tiles) << c.name;
        EXPECT_EQ(layout.tiles.front(), c.first) << c.name;
        EXPECT_EQ(layout.tiles.back(), c.last) << c.name;
        EXPECT_EQ(layout.hasHotSpot, c.hotSpot) << c.name;
        if (c.hotSpot) {
            EXPECT_EQ(layout.hotSpot, c.hot) << c.name;
        }
    }
}

// Cells are 305 pixels wide plus a 5-pixel gap (5..310, 315..620, 625..930); the hot spot takes
// the bottom-right cells, leaving the top row then the left column.
TEST(TileLayout, HotSpotLeavesTheTopRowAndLeftColumnInRowMajorOrder) {
    auto layout = vg::ComputeTileLayout(1024, 768, Grid(3, 3, 1, 2, 2));
    const Rect expected[] = {{5, 5, 310, 254}, {315, 5, 620, 254}, {625, 5, 930, 254}, {5, 259, 310, 508}, {5, 513, 310, 762}};
    ASSERT_EQ(layout.tiles.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(layout.tiles[i], expected[i]) << i;
}

// A 0 x 0 grid with a hot spot of 7 x -1 must still yield one cell, wholly covered by the hot
// spot.
TEST(TileLayout, ZeroOrOversizedValuesNeverDivideByZero) {
    auto layout = vg::ComputeTileLayout(1024, 768, Grid(0, 0, 1, 7, -1));
    ASSERT_TRUE(layout.hasHotSpot);
    EXPECT_TRUE(layout.tiles.empty());  // the hot spot covers the one cell
    EXPECT_EQ(layout.hotSpot, (Rect{5, 5, 932, 763}));
    // A 50 x 3 screen leaves no room for a 2 x 2 grid, so the cell size is 0 rather than negative.
    auto tiny = vg::ComputeTileLayout(50, 3, Grid(2, 2));
    EXPECT_EQ(tiny.tileWidth, 0);
    EXPECT_EQ(tiny.tileHeight, 0);
}

TEST(ControlColumn, RightEdgesAtTheirMarginsAndTheLogoOnlyOnTallScreens) {
    for (int width : {800, 1024, 1920}) {
        auto placed = vg::PlaceControlColumn(width, 768);
        std::set<int> ids;
        for (const auto& p : placed) {
            ids.insert(p.id);
            const vg::ControlTemplate* t = vg::FindControl(p.id);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(p.rect.right, width - t->rightMargin) << p.id;
            EXPECT_EQ(p.rect.Width(), t->width) << p.id;
            // Everything lies in the column the tiles leave free.
            EXPECT_GE(p.rect.left, width - vg::kControlColumnWidth) << p.id;
        }
        // Equal sizes mean no id was placed twice.
        EXPECT_EQ(ids.size(), placed.size());
    }
    // A missing id yields a default control, so later checks fail instead of reading past the
    // list.
    auto find = [](const std::vector<vg::PlacedControl>& all, int id) {
        for (const auto& p : all)
            if (p.id == id) return p;
        return vg::PlacedControl{};
    };
    auto tall = vg::PlaceControlColumn(1024, 768);
    EXPECT_EQ(find(tall, 2).rect.bottom, 758);  // exit 10 pixels above the bottom
    EXPECT_TRUE(find(tall, 1023).visible);
    // The logo sits on the exit button with 10 pixels below the exit and 10 between them: 768 - 20
    // - both heights.
    EXPECT_EQ(find(tall, 1023).rect.top, 768 - 20 - find(tall, 2).rect.Height() - find(tall, 1023).rect.Height());
    auto small = vg::PlaceControlColumn(800, 600);
    EXPECT_FALSE(find(small, 1023).visible);
    EXPECT_EQ(find(small, 2).rect.bottom, 590);
    // The direction pad in three columns 10, 37 and 64 pixels from the right.
    EXPECT_EQ(find(tall, 1015).rect.right, 1014);
    EXPECT_EQ(find(tall, 1011).rect.right, 987);
    EXPECT_EQ(find(tall, 1013).rect.right, 960);
    // Its up moves on the top row, its down moves on the bottom row.
    for (int id : {1006, 1008, 1009}) EXPECT_EQ(find(tall, id).rect.top, 82) << id;
    for (int id : {1010, 1011, 1004}) EXPECT_EQ(find(tall, id).rect.top, 109) << id;
    for (int id : {1013, 1014, 1015}) EXPECT_EQ(find(tall, id).rect.top, 136) << id;
    EXPECT_EQ(find(tall, 1046).rect.right, 1014);
    EXPECT_EQ(find(tall, 1042).rect.right, 954);
}

TEST(ControlColumn, EveryControlOfTheWindowIsInTheTemplate) {
    std::vector<int> ids = {2, 1023, 1031, 1032};
    // 1023 is skipped here because it is already in the list, so the size comparison below stays
    // exact.
    for (int id = 1000; id <= 1029; ++id)
        if (id != 1023) ids.push_back(id);
    for (int id = 1033; id <= 1037; ++id) ids.push_back(id);
    for (int id = 1042; id <= 1046; ++id) ids.push_back(id);
    for (int id : ids) EXPECT_NE(vg::FindControl(id), nullptr) << id;
    // Equal sizes together with the lookups above mean the template holds no control outside this
    // list.
    EXPECT_EQ(vg::MainWindowControls().size(), ids.size());
}

}  // namespace
