// The motion grid and sensitivity dialogs, offscreen by control id: painting the grid into the
// regions file the recorder reads, the automatic grid against the simulator, and the sliders.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSlider>
#include <cstdio>

#include "common/config/CameraFiles.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/ui/ModalDialogs.h"
#include "monitor/camera/CameraSettings.h"
#include "platform/Profile.h"
#include "steward/camera/LiveView.h"
#include "steward/camera/tests/CameraTestSupport.h"
#include "steward/core/tests/StewardTestSupport.h"
#include "steward/device/tests/DeviceTestSupport.h"
#include "steward/motion/GridWindow.h"
#include "steward/motion/LevelBar.h"
#include "steward/motion/MotionDialogs.h"

namespace steward {
namespace {

using test::WaitFor;

class MotionTest : public ::testing::Test {
protected:
    void SetUp() override { stest::App(); }
    stest::StewardFixture fixture;
};

TEST_F(MotionTest, PaintedGridLandsInRegionsFileAndTheRecorderReadsIt) {
    vg::config::CDeviceDriverList drivers;  // the regions file holds the cameras a driver has
    ASSERT_GT(drivers.LoadAll(fixture.ProgramFolder()), 0);
    vg::config::CDeviceMap devices;
    auto r = std::make_unique<vg::config::CDeviceRecord>();
    r->identifier = "00408C123456";
    r->driver = drivers.GetAt(0);
    auto* record = devices.SetAt(std::move(r));
    // All cells start on, so after All Off only the painted cells are on.
    record->cameras[0].grid.Fill(true);
    // The picture has the window's size, so each cell is 11 x 9 pixels.
    const auto jpeg = test::MakeJpeg(352, 288, QColor(200, 180, 40));
    stest::WriteFile(fixture.ProgramFolder() + "Region.jpg", std::string(jpeg.begin(), jpeg.end()));

    CMotionGridDlg dlg(*record, 0, fixture.ProgramFolder());
    dlg.show();
    CGridWindow& grid = dlg.Grid();
    // The picture decodes asynchronously, and the left button does nothing until it has arrived.
    ASSERT_TRUE(WaitFor([&] { return !grid.Loading(); }, 5000));
    ASSERT_TRUE(grid.HasImage());
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1359));  // all off
    // Right button switches on: cells (0,0) and a drag over row 1 from column 2 past the edge.
    test::Click(grid, QPoint(3, 3), Qt::RightButton);
    // The point (24, 11) lies in column 2 (24 / 11) and row 1 (11 / 9).
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2 * 11 + 2, 9 + 2), QPointF(), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&grid, &press);
    // Only column 31 is painted by this move; columns 3 to 30 are passed over.
    QMouseEvent move(QEvent::MouseMove, QPointF(400, 9 + 2), QPointF(), Qt::NoButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&grid, &move);  // outside the window: held at the last column
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(400, 11), QPointF(), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&grid, &release);
    vg::ui::Control<QCheckBox>(dlg, 1360)->setChecked(true);
    vg::ui::SaveShot(dlg, stest::ShotFolder(), "motion_grid_142");
    EXPECT_TRUE(record->cameras[0].grid.Get(5, 5));  // nothing stored before OK
    // Control 1 is OK, which stores the grid into the record.
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));

    const auto& cells = record->cameras[0].grid;
    EXPECT_TRUE(cells.Get(0, 0));
    EXPECT_TRUE(cells.Get(2, 1));
    EXPECT_TRUE(cells.Get(31, 1));
    EXPECT_FALSE(cells.Get(1, 1));
    EXPECT_FALSE(cells.Get(5, 5));

    // Saves the regions file and reads it back the way the recorder does. Not all cells are on, so
    // wholeFrame is false, and the region areas add up to the painted cells.
    const std::string path = fixture.ProgramFolder() + vg::config::kRegionsFile;
    std::string error;
    ASSERT_TRUE(vg::config::SaveRegionsFile(path, devices, &error)) << error;
    const vg::CameraSettings seen = vg::ReadCameraSettings(vg::ProfileFile(), vg::ProfileFile::Load(path), "00408C123456", 1);
    EXPECT_FALSE(seen.wholeFrame);
    int cellsOn = 0;
    for (const auto& region : seen.regions) cellsOn += (region.x2 - region.x1) * (region.y2 - region.y1);
    EXPECT_EQ(cellsOn, 3);  // a move paints the cell under the pointer only
}

TEST_F(MotionTest, CancelLeavesTheGridAndLeftButtonNeedsAPicture) {
    vg::config::CDeviceRecord record;
    record.identifier = "00408C123456";
    record.cameras[0].grid.Fill(true);
    CMotionGridDlg dlg(record, 0, fixture.ProgramFolder());  // no database, no "Region.jpg"
    dlg.show();
    // With neither a database nor a Region.jpg, no picture ever arrives.
    EXPECT_FALSE(dlg.Grid().HasImage());
    test::Click(dlg.Grid(), QPoint(3, 3));  // left: only with a picture
    // Cell 0 stays on because a left click needs a picture.
    EXPECT_EQ(dlg.Grid().GetGrid()[0], 1);
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1359));
    // Control 2 is Cancel. All Off reached only the window, so the record keeps cell (0,0) on.
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 2));
    EXPECT_TRUE(record.cameras[0].grid.Get(0, 0));
}

// The still picture comes from the picture decoder while the dialog serves the operator: the
// camera's last recorded picture, else (none, or one that does not decode) "Region.jpg".
TEST_F(MotionTest, TheStillPictureIsTheLastRecordedOneElseTheRegionPicture) {
    const auto red = test::MakeJpeg(64, 48, QColor(220, 20, 20));
    const auto blue = test::MakeJpeg(64, 48, QColor(20, 20, 220));
    // These bytes do not decode as a picture, so this case falls back to the region picture.
    const std::vector<uint8_t> broken{0xFF, 0xD8, 0xFF, 0x00};
    struct Case {
        const char* what;
        std::vector<uint8_t> recorded;  // none: no database
        std::vector<uint8_t> region;    // none: no "Region.jpg"
        int shown;                      // 0 none, 1 red, 2 blue
    } cases[] = {
        {"the last recorded picture", red, blue, 1},
        {"a last picture that does not decode", broken, blue, 2},
        {"no database", {}, blue, 2},
        {"neither", {}, {}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vg::config::CDeviceRecord record;
        // Each case gets its own identifier and database folder, so no earlier case's recorded
        // picture is found.
        record.identifier = "00408C12345" + std::to_string(n);
        record.cameras[0].grid.Fill(true);
        const std::string folder = fixture.ProgramFolder() + "db" + std::to_string(n++) + "/";
        if (!c.recorded.empty()) {
            record.cameras[0].DatabasePath = folder;
            vg::ImageDatabase db;
            db.SetPath(folder, 1, record.identifier);
            ASSERT_TRUE(db.Open(0, 1));
            ASSERT_TRUE(db.AddImage(c.recorded.data(), uint32_t(c.recorded.size()), nullptr, 0, 0));
            db.Close();
        }
        const std::string region = fixture.ProgramFolder() + "Region.jpg";
        // The file is removed every time so that a previous case's file cannot serve as the
        // fallback.
        std::remove(region.c_str());
        if (!c.region.empty()) stest::WriteFile(region, std::string(c.region.begin(), c.region.end()));
        CMotionGridDlg dlg(record, 0, fixture.ProgramFolder());
        dlg.show();
        CGridWindow& grid = dlg.Grid();
        // Right after construction the picture must still be pending whenever there is one to
        // show, which proves it is decoded off the window thread.
        EXPECT_EQ(grid.Loading(), c.shown != 0) << "the window thread decoded the picture";
        ASSERT_TRUE(WaitFor([&] { return !grid.Loading(); }, 5000));
        EXPECT_EQ(grid.HasImage(), c.shown != 0);
        if (c.shown == 0) continue;
        // The grid is all on, so the picture shows undimmed. The sample sits 3 pixels past the
        // centre grid lines at x 176 and y 144.
        const QColor at = grid.grab().toImage().pixelColor(grid.width() / 2 + 3, grid.height() / 2 + 3);
        EXPECT_EQ(at.red() > at.blue(), c.shown == 1) << at.name().toStdString();
    }
}

TEST(GridWindow, CellIndexIsClampedIntoTheGrid) {
    // Cells are 11 x 9 for a 352 x 288 window. Here 10.9 stays in column 0 and 11 starts column 1,
    // (352, 288) and (9999, 5) clamp into the last column, and (-4, -4) clamps to cell 0.
    struct Case {
        double x, y;
        int index;
    } cases[] = {{0, 0, 0}, {10.9, 0, 0}, {11, 0, 1}, {351, 287, 1023}, {352, 288, 1023}, {-4, -4, 0}, {9999, 5, 31}};
    for (const Case& c : cases) EXPECT_EQ(CGridWindow::CellIndex(c.x, c.y, 352, 288), c.index) << c.x << "," << c.y;
}

TEST(GridWindow, NoiseCountsFollowTheCellBoundaries) {
    // 100 pixels wide: cell boundaries at 0, 4, 7, 10, 13, ... (x * 32 / 100).
    vg::ViewFrame a, b;
    ASSERT_TRUE(a.Resize(100, 32));
    ASSERT_TRUE(b.Resize(100, 32));
    std::fill(a.Pixels(), a.Pixels() + 3200, 0xff000000u);
    std::fill(b.Pixels(), b.Pixels() + 3200, 0xff000000u);
    for (int x : {0, 3, 4, 99}) b.Pixels()[x] = 0xff101010;  // sum 48
    std::array<int, 1024> counts{};
    CGridWindow::CountNoise(a, b, 47, counts);
    EXPECT_EQ(counts[0], 2);   // x 0 and 3
    EXPECT_EQ(counts[1], 1);   // x 4
    EXPECT_EQ(counts[31], 1);  // x 99
    counts.fill(0);
    CGridWindow::CountNoise(a, b, 48, counts);  // only a difference above the threshold counts
    EXPECT_EQ(counts[0], 0);
}

TEST_F(MotionTest, AutomaticGridSwitchesOffTheCellsThatChangeOnTheirOwn) {
    test::SimCamera cam("5810", 8);
    ASSERT_TRUE(cam.ok());
    cam.record->cameras[0].NoiseSensitivity = 30;
    // Automatic switches every cell on first, so the starting grid does not affect the result.
    cam.record->cameras[0].grid.Fill(false);
    CMotionGridDlg dlg(*cam.record, 0, fixture.ProgramFolder());
    dlg.show();
    bool done = false;
    cam.sim->ClearLog();
    dlg.Grid().Automatic([&] { done = true; });
    // Allows up to 30 s for both passes and the queued end.
    ASSERT_TRUE(WaitFor([&] { return done; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.Grid().HasImage());
    int on = 0;
    for (int v : dlg.Grid().GetGrid()) on += v;
    // The simulator's picture moves a ball and prints the time: those cells go off, the rest is on.
    EXPECT_GT(on, 900);
    // A count below 1024 proves that at least one cell went off.
    EXPECT_LT(on, 1024);
    vg::ui::SaveShot(dlg, stest::ShotFolder(), "motion_grid_automatic");
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    // OK stored the window's grid into the record, and the last cell is compared between the two.
    EXPECT_EQ(cam.record->cameras[0].grid.Get(31, 31), dlg.Grid().GetGrid()[1023] != 0);
}

TEST_F(MotionTest, SensitivitySlidersStoreAtOnceAndCancelPutsThemBack) {
    test::SimCamera cam("5810", 8);
    ASSERT_TRUE(cam.ok());
    auto& settings = cam.record->cameras[0];
    settings.NoiseSensitivity = 0;  // every pixel counts as changed
    settings.MotionSensitivity = 1000;
    {
        CMotionSensitivityDlg dlg(*cam.record, 0);
        dlg.show();
        // With noise 0 every pixel counts as changed, so the level should pass 1000; up to 20 s
        // are allowed.
        ASSERT_TRUE(WaitFor([&] { return dlg.Bar().Level() > 1000; }, 20000));
        EXPECT_EQ(dlg.Bar().Threshold(), 1000);
        // Each slider move reaches the record and the bar at once, before any OK.
        vg::ui::Control<QSlider>(dlg, 1222)->setValue(3000);
        EXPECT_EQ(settings.MotionSensitivity, 3000);
        EXPECT_EQ(dlg.Bar().Threshold(), 3000);
        vg::ui::Control<QSlider>(dlg, 1122)->setValue(40);
        EXPECT_EQ(settings.NoiseSensitivity, 40);
        QCoreApplication::processEvents();
        vg::ui::SaveShot(dlg, stest::ShotFolder(), "motion_sensitivity_149");
        // Cancel stops the live worker. After the dialog is gone, the values from opening are back
        // in the record.
        ASSERT_TRUE(vg::ui::ClickControl(dlg, 2));
        EXPECT_FALSE(dlg.Live().ImageWorker().IsRunning());
    }
    EXPECT_EQ(settings.NoiseSensitivity, 0);
    EXPECT_EQ(settings.MotionSensitivity, 1000);
}

TEST(LevelBar, ScaleReachesTheEnd) {
    // On a 103-pixel bar the full scale ends at x 101, just inside the border line at 102, and
    // zero starts at x 1, inside the left border.
    EXPECT_EQ(CLevelBar::ScaleX(3900, 103), 101);
    EXPECT_EQ(CLevelBar::ScaleX(0, 103), 1);
}

}  // namespace
}  // namespace steward
