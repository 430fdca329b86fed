// The layout dialog driven by control id (offscreen): grid rules, the camera list of a cell, the
// second monitor, and a layout chosen here as the recorder reads it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QMouseEvent>
#include <memory>

#include "common/config/MainSettings.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "monitor/core/RecorderSettings.h"
#include "monitor/core/TileGeometry.h"
#include "platform/Profile.h"
#include "platform/tests/TempFolder.h"
#include "steward/layout/CameraSnapshots.h"
#include "steward/layout/LayoutDlg.h"
#include "steward/layout/LayoutPreview.h"
#include "steward/device/tests/DeviceTestSupport.h"

namespace steward {
namespace {

using test::App;

// The screenshot folder is fetched once, when the test program starts.
const std::string kShots = test::ShotFolder();

// Driver facts for a four-camera model without PTZ, shared by both devices of the fixture.
class FourCameras : public vg::config::DriverFacts {
public:
    int DeviceId() const override { return 8; }
    int NumberOfCameras() const override { return 4; }
    bool IsPtzDevice() const override { return false; }
    std::string TypeName() const override { return "Kivo 5810"; }
};

class LayoutDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // App() is called before any widget is made.
        App();
        // Two devices with the same label and camera labels: only the item data tells them apart.
        gate = AddDevice("00408C00000A", "Gate");
        twin = AddDevice("00408C00000B", "Gate");
    }
    // Adds a device whose four cameras are labelled "Camera 1" to "Camera 4", owned by the device
    // map; returns the stored record.
    vg::config::CDeviceRecord* AddDevice(const std::string& id, const std::string& label) {
        auto r = std::make_unique<vg::config::CDeviceRecord>();
        r->identifier = id;
        r->Label = label;
        r->driver = &driver;
        for (int c = 0; c < 4; ++c) r->cameras[static_cast<size_t>(c)].Label = "Camera " + std::to_string(c + 1);
        return devices.SetAt(std::move(r));
    }
    static QComboBox* Combo(QWidget& d, int id) { return vg::ui::Control<QComboBox>(d, id); }
    // Chooses the camera list entry of (device, camera) as a user would.
    static bool Choose(QDialog& d, vg::config::CDeviceRecord* device, int camera) {
        QComboBox* list = Combo(d, 1023);
        // The search starts at 1 because entry 0 is the one that empties the cell.
        for (int i = 1; i < list->count(); ++i) {
            // An entry holds its device pointer under UserRole and its camera index under UserRole
            // + 1; with twin labels only these tell the entries apart.
            if (list->itemData(i, Qt::UserRole).value<quintptr>() == reinterpret_cast<quintptr>(device) &&
                list->itemData(i, Qt::UserRole + 1).toInt() == camera) {
                list->setCurrentIndex(i);
                // setCurrentIndex alone does not emit activated, so the test emits it, as a user's
                // pick would.
                emit list->activated(i);
                return true;
            }
        }
        return false;
    }
    // Finds the cell's row and column from the dialog's width, its mode (radio 1019 means the
    // block is inside the grid) and its block side (list 1021, index + 1). Then it presses the
    // left button at the centre of that cell in the preview.
    static void ClickCell(CLayoutDlg& d, int cell) {
        CLayoutPreview* preview = d.Preview();
        // The preview carries its child id 2101 as its object name.
        ASSERT_EQ(preview->objectName(), "2101");
        const LayoutValues& v = d.Values();
        int row = 0, column = 0;
        const int mode = vg::ui::Control<QRadioButton>(d, 1019)->isChecked() ? kHotSpotInGrid : kNoHotSpot;
        // Block list index 1 means side 2, so a 3 × 3 grid has five cells to click.
        ASSERT_TRUE(CellPosition(cell, v.width, mode, Combo(d, 1021)->currentIndex() + 1, &row, &column));
        const QPointF at = preview->CellRect(row, column).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, preview->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(preview, &press);
        // The press must make the clicked cell the selected one.
        ASSERT_EQ(preview->Selected(), cell);
    }
    // The count includes entry 0, the empty one.
    static int ListedEntries(QDialog& d) { return Combo(d, 1023)->count(); }

    test::StewardTexts texts;
    FourCameras driver;
    vg::config::CDeviceMap devices;
    vg::config::CDeviceRecord* gate = nullptr;
    vg::config::CDeviceRecord* twin = nullptr;
};

TEST_F(LayoutDialog, ReducingTheGridEmptiesTheCellsBeyondIt) {
    LayoutValues values;
    values.width = 3;
    // Cells 1–4 hold Gate's cameras 0–3 and cells 5–8 hold the twin's.
    for (int i = 0; i < 8; ++i) values.cells[static_cast<size_t>(i)] = {i < 4 ? gate : twin, i % 4};
    CLayoutDlg dialog(values, devices, nullptr, 1);
    dialog.resize(560, 300);
    dialog.show();
    // Cell 6 is selected first; the selection should fall back once the grid no longer has it.
    ClickCell(dialog, 6);
    // Entry n of list 1016 is width n + 1.
    Combo(dialog, 1016)->setCurrentIndex(1);  // width 2
    // Cell 6 is gone in a 2 × 2 grid, so the selection goes back to cell 1.
    EXPECT_EQ(dialog.Preview()->Selected(), 1);
    // A 2 × 2 grid keeps cells 1–4 and empties everything from index 4 on.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(dialog.Values().cells[static_cast<size_t>(i)].Empty()) << i;
    for (int i = 4; i < kLayoutCells; ++i) EXPECT_TRUE(dialog.Values().cells[static_cast<size_t>(i)].Empty()) << i;
    // Hot spot inside a 2 x 2 grid leaves three cells.
    vg::ui::Control<QRadioButton>(dialog, 1019)->click();
    // A 1 × 1 block in a 2 × 2 grid takes a square, leaving 4 − 1 = 3 cells, so cell 4 is emptied.
    EXPECT_TRUE(dialog.Values().cells[3].Empty());
    EXPECT_TRUE(Combo(dialog, 1021)->isEnabled());
    // A 2-wide grid offers only one block size, side 1.
    EXPECT_EQ(Combo(dialog, 1021)->count(), 1);
    // Width 1: no hot spot inside the grid.
    Combo(dialog, 1016)->setCurrentIndex(0);
    // In a 1 × 1 grid the block choice is disabled and the mode falls back to no hot spot (radio
    // 1018).
    EXPECT_FALSE(vg::ui::Control<QRadioButton>(dialog, 1019)->isEnabled());
    EXPECT_TRUE(vg::ui::Control<QRadioButton>(dialog, 1018)->isChecked());
    EXPECT_FALSE(Combo(dialog, 1021)->isEnabled());
}

TEST_F(LayoutDialog, ACameraOfAnotherCellIsNotOffered) {
    LayoutValues values;
    values.width = 3;
    // The twin's second camera is already taken by cell 3.
    values.cells[2] = {twin, 1};  // cell 3
    CLayoutDlg dialog(values, devices, nullptr, 1);
    int shownProperties = 0;
    // The callback takes the place of the camera properties dialog. It checks that it gets the
    // dialog as parent and cell 3's camera, then renames that camera.
    dialog.SetCameraProperties([&](vg::config::CDeviceRecord& device, int camera, QWidget* parent) {
        EXPECT_EQ(parent, &dialog);
        EXPECT_EQ(&device, twin);
        EXPECT_EQ(camera, 1);
        device.SetLabel(camera, "Renamed");
        ++shownProperties;
    });
    dialog.resize(560, 300);
    dialog.show();
    ClickCell(dialog, 5);
    // One empty entry plus the eight cameras, minus the one that cell 3 holds.
    EXPECT_EQ(ListedEntries(dialog), 1 + 8 - 1);
    EXPECT_FALSE(Choose(dialog, twin, 1));
    // Button 1068, the camera's properties, is off while the selected cell is empty.
    EXPECT_FALSE(vg::ui::Control<QPushButton>(dialog, 1068)->isEnabled());
    ClickCell(dialog, 3);
    // In cell 3 its own camera is listed again, so all eight cameras are offered.
    EXPECT_EQ(ListedEntries(dialog), 1 + 8);
    EXPECT_EQ(Combo(dialog, 1023)->currentIndex() > 0, true);
    EXPECT_EQ(Combo(dialog, 1023)->currentData(Qt::UserRole).value<quintptr>(), reinterpret_cast<quintptr>(twin));
    EXPECT_TRUE(vg::ui::ClickControl(dialog, 1068));
    EXPECT_EQ(shownProperties, 1);
    // After the rename the entry's caption is built again from the new camera label.
    EXPECT_TRUE(Combo(dialog, 1023)->currentText().endsWith("] Renamed")) << Combo(dialog, 1023)->currentText().toStdString();
    // The rename leaves the cell on the same camera.
    EXPECT_EQ(dialog.Values().cells[2], (LayoutCell{twin, 1}));
    // Entry 0 empties the cell.
    Combo(dialog, 1023)->setCurrentIndex(0);
    emit Combo(dialog, 1023)->activated(0);
    EXPECT_TRUE(dialog.Values().cells[2].Empty());
}

TEST_F(LayoutDialog, SecondMonitorOnlyWhenThereIsOne) {
    LayoutValues values;
    values.width = 2;
    values.hotSpotMode = kHotSpotOnSecondMonitor;
    // The values ask for the second monitor; the dialog is given 1 as its last argument here and 2
    // below.
    values.dualScreen = 1;
    {
        CLayoutDlg dialog(values, devices, nullptr, 1);
        // The dual-screen box 1035 and the second-monitor mode 1020 are disabled, and the mode
        // shown falls back to no hot spot.
        EXPECT_FALSE(vg::ui::Control<QCheckBox>(dialog, 1035)->isEnabled());
        EXPECT_TRUE(vg::ui::Control<QRadioButton>(dialog, 1018)->isChecked());
        EXPECT_FALSE(vg::ui::Control<QRadioButton>(dialog, 1020)->isEnabled());
        // Accepting writes the fallback into the values: no hot spot and no dual screen.
        dialog.accept();
        EXPECT_EQ(dialog.Values().hotSpotMode, kNoHotSpot);
        EXPECT_EQ(dialog.Values().dualScreen, 0);
    }
    // Given 2, the second-monitor mode is kept as it was read.
    CLayoutDlg dialog(values, devices, nullptr, 2);
    EXPECT_TRUE(vg::ui::Control<QRadioButton>(dialog, 1020)->isChecked());
    vg::ui::Control<QCheckBox>(dialog, 1035)->click();  // dual screen off
    // Turning dual screen off takes the second-monitor mode with it, back to no hot spot.
    EXPECT_TRUE(vg::ui::Control<QRadioButton>(dialog, 1018)->isChecked());
    dialog.accept();
    EXPECT_EQ(dialog.Values().hotSpotMode, kNoHotSpot);
}

// The administrator lays out a 3 x 3 screen with a 2 x 2 hot spot; the recorder then shows
// those cameras in those tiles, around the hot spot.
TEST_F(LayoutDialog, ChosenLayoutIsWhatTheRecorderShows) {
    // A temporary folder for the settings file, removed when the object goes.
    vg::test::TempFolder folder;
    vg::config::MainSettings settings;
    // The settings start from a 1-wide grid, so the dialog must change the width.
    settings.screen.Width = 1;
    // The script runs its step on the modal dialog named 135 when it opens, and saves shots to
    // kShots.
    vg::ui::ModalScript script(kShots);
    script.Then("135", [&](QDialog& d) {
        auto& dialog = static_cast<CLayoutDlg&>(d);
        dialog.resize(620, 320);
        // Index 2 is width 3, and index 1 of list 1021 is a block of side 2.
        Combo(d, 1016)->setCurrentIndex(2);  // 3 x 3
        vg::ui::Control<QRadioButton>(d, 1019)->click();
        Combo(d, 1021)->setCurrentIndex(1);  // hot spot 2 x 2
        ClickCell(dialog, 1);
        // Cell 1 gets the twin's third camera, picked by item data since both captions read the
        // same.
        ASSERT_TRUE(Choose(d, twin, 2));  // captions of both devices read "[Gate] Camera 3"
        ClickCell(dialog, 4);
        ASSERT_TRUE(Choose(d, gate, 0));
        ClickCell(dialog, 5);
        ASSERT_TRUE(Choose(d, gate, 3));
        vg::ui::SaveShot(d, kShots, "135-layout-3x3-hotspot");
        // Control 1 is OK; RunLayoutDialog then returns true with the choice in the settings.
        vg::ui::ClickControl(d, 1);
    });
    ASSERT_TRUE(RunLayoutDialog(settings, devices, folder.Folder(), nullptr));
    // An empty problem list means the scripted step ran without trouble.
    EXPECT_TRUE(script.Problems().empty());
    // The folder name is joined directly to the file name, with no separator added.
    const std::string path = folder.Folder() + "Vigilor2.ini";
    std::string error;
    ASSERT_TRUE(vg::config::SaveMainSettings(path, settings, devices, nullptr, &error)) << error;

    const vg::ProfileFile ini = vg::ProfileFile::Load(path);
    const vg::ScreenSettings screen = vg::ReadScreenSettings(ini);
    EXPECT_EQ(screen.width, 3);
    EXPECT_EQ(screen.height, 3);
    // Mode 1 is the block inside the grid.
    EXPECT_EQ(screen.hotSpotMode, 1);
    EXPECT_EQ(screen.hotSpotWidth, 2);
    const vg::TileLayout tiles = vg::ComputeTileLayout(1280, 1024, screen);
    ASSERT_EQ(tiles.tiles.size(), 5u);
    const auto cameras = vg::ReadCameraLayout(ini, 5, [](int id) { return id == 8; });
    const struct {
        const char* section;
        int camera;
        int row, column;
    } expected[] = {{"00408C00000B", 3, 0, 0}, {nullptr, 0, 0, 1}, {nullptr, 0, 0, 2},
                    {"00408C00000A", 1, 1, 0}, {"00408C00000A", 4, 2, 0}};
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n + 1);
        const vg::TileCamera& tile = cameras[static_cast<size_t>(n)];
        EXPECT_EQ(tile.attached, expected[n].section != nullptr);
        if (expected[n].section) {
            EXPECT_EQ(tile.section, expected[n].section);
            EXPECT_EQ(tile.camera, expected[n].camera);
        }
        const vg::Rect& r = tiles.tiles[static_cast<size_t>(n)];
        EXPECT_EQ((r.left - vg::kTileMargin) / tiles.tileWidth, expected[n].column);
        EXPECT_EQ((r.top - vg::kTileMargin) / tiles.tileHeight, expected[n].row);
    }
}

// Labels of 255 letters in several scripts: the list shows each caption shortened, start and
// end kept, the whole caption as its tool tip; the dialog stays narrower than a 1,280-pixel screen
// with OK and Cancel inside it.
TEST_F(LayoutDialog, LongCaptionsAreShortenedAndTheDialogFitsTheScreen) {
    constexpr int kScreenWidth = 1280;
    // Four letters from different scripts, given as UTF-8 bytes.
    for (const char* letter : {"W", "\xce\xa9", "\xe6\x97\xa5", "\xf0\x9f\x9a\xa8"}) {
        SCOPED_TRACE(letter);
        const QString l = QString::fromUtf8(letter);
        for (vg::config::CDeviceRecord* device : {gate, twin}) {
            // Each device label is 254 letters plus A or B, 255 in all, so only the last letter
            // differs.
            device->Label = (l.repeated(254) + (device == gate ? "A" : "B")).toStdString();
            for (int c = 0; c < 4; ++c)
                device->SetLabel(c, (QString::number(c + 1) + l.repeated(253) + QString::number(c + 1)).toStdString());
        }
        LayoutValues values;
        values.width = 2;
        // Cell 1 holds the twin's fourth camera, whose label ends in 4.
        values.cells[0] = {twin, 3};
        CLayoutDlg dialog(values, devices, nullptr, 1);
        dialog.show();
        // The size is adjusted and pending events are handled before the frame and button
        // positions are measured.
        dialog.adjustSize();
        QApplication::processEvents();
        EXPECT_LE(dialog.frameGeometry().width(), kScreenWidth);
        // Controls 1 and 2 are OK and Cancel, found by object name.
        for (const char* id : {"1", "2"}) {
            const QWidget* button = dialog.findChild<QWidget*>(id);
            ASSERT_NE(button, nullptr);
            const QRect at(button->mapTo(&dialog, QPoint(0, 0)), button->size());
            EXPECT_TRUE(dialog.rect().contains(at)) << id;
        }
        QComboBox* list = Combo(dialog, 1023);
        // The camera list takes at most half of a 1,280-pixel screen, 640 pixels.
        EXPECT_LE(list->width(), kScreenWidth / 2);
        EXPECT_EQ(list->toolTip(), "") << "the entries carry the whole caption, not the list";
        QStringList shown;
        for (int i = 1; i < list->count(); ++i) {
            // The shortened text is shown; the whole caption sits under ToolTipRole.
            const QString text = list->itemText(i), whole = list->itemData(i, Qt::ToolTipRole).toString();
            EXPECT_LT(text.size(), whole.size());
            // The last character, the camera's digit, survives the shortening, so the cameras stay
            // apart.
            EXPECT_TRUE(text.endsWith(whole.right(1))) << text.toStdString();
            EXPECT_TRUE(whole.startsWith("[" + l.repeated(254))) << whole.toStdString();
            shown << text;
        }
        // Both devices' four cameras, each caption told apart from the others.
        EXPECT_EQ(shown.size(), 8);
        EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 8);
        // The current entry is cell 1's camera, whose label ends in 4.
        EXPECT_TRUE(list->currentText().endsWith(QString::number(4))) << list->currentText().toStdString();
        // The shot's name ends with the hexadecimal code of the letter's first UTF-16 unit.
        vg::ui::SaveShot(dialog, kShots, QString("135-layout-long-captions-%1").arg(l.at(0).unicode(), 0, 16).toStdString());
    }
}

TEST_F(LayoutDialog, CancelKeepsTheSettings) {
    vg::config::MainSettings settings;
    settings.screen.Width = 2;
    settings.cells[0] = {gate->identifier, 1};
    vg::ui::ModalScript script;
    script.Then("135", [&](QDialog& d) {
        // Width 1 is chosen, then Cancel (control 2) is pressed.
        Combo(d, 1016)->setCurrentIndex(0);
        vg::ui::ClickControl(d, 2);
    });
    // Cancel returns false; the folder given does not exist.
    EXPECT_FALSE(RunLayoutDialog(settings, devices, "/nonexistent/", nullptr));
    // Neither the width nor cell 1 is touched.
    EXPECT_EQ(settings.screen.Width, 2);
    EXPECT_EQ(settings.cells[0].device, gate->identifier);
}

}  // namespace
}  // namespace steward
