// The administrator's way through Steward's main window: a simulated device's password and
// address are changed in its settings, a 3 x 3 screen with a hot spot is laid out, and the
// recorder's own readers then find what was chosen.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <filesystem>

#include "common/config/MainSettings.h"
#include "common/config/RegistryProfile.h"
#include "drivers/framework/tests/DevSim.h"
#include "monitor/core/RecorderSettings.h"
#include "monitor/core/TileGeometry.h"
#include "platform/Profile.h"
#include "steward/app/MainDlg.h"
#include "steward/app/tests/StewardTestSupport.h"
#include "steward/device/DeviceSettingsDlg.h"
#include "steward/device/tests/DeviceTestSupport.h"
#include "steward/layout/LayoutPreview.h"

namespace steward {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

// Selects a cell by pressing the mouse at its centre in the layout preview, then picks its camera
// from list 1023. CellPosition turns the cell number into a row and column of the three-column
// grid with its hot spot, and a failed conversion ends the helper.
void ChooseCamera(QDialog& d, int cell, const std::string& device, int camera) {
    auto* preview = d.findChild<CLayoutPreview*>("2101");
    ASSERT_NE(preview, nullptr);
    int row = 0, column = 0;
    ASSERT_TRUE(CellPosition(cell, 3, kHotSpotInGrid, 2, &row, &column));
    const QPointF at = preview->CellRect(row, column).center();
    // sendEvent delivers the press at once, so the preview has chosen the cell before the camera
    // list is searched.
    QMouseEvent press(QEvent::MouseButtonPress, at, preview->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(preview, &press);
    auto* list = vg::ui::Control<QComboBox>(d, 1023);
    // Entry 0 is never matched. Each other entry carries its device record as a pointer in
    // UserRole and its camera number, counted from 0, in UserRole + 1.
    for (int i = 1; i < list->count(); ++i) {
        auto* record = reinterpret_cast<vg::config::CDeviceRecord*>(list->itemData(i, Qt::UserRole).value<quintptr>());
        if (record->identifier == device && list->itemData(i, Qt::UserRole + 1).toInt() == camera) {
            list->setCurrentIndex(i);
            // Qt emits activated only for a user's choice, not from setCurrentIndex. It is emitted
            // here so the dialog takes the camera as chosen.
            emit list->activated(i);
            return;
        }
    }
    // The failure is not fatal, so the remaining cells are still tried.
    ADD_FAILURE() << "camera " << camera << " of " << device << " is not offered for cell " << cell;
}

// Writes a configured device through the Steward document, drives the main window through its
// settings and layout dialogs, then reads the written files back with the recorder's own readers.
TEST(StewardFlow, PasswordAddressAndLayoutReachTheRecorder) {
    stest::StewardFixture fx({});
    const std::string folder = fx.ProgramFolder();
    fx.AddDriver(VIGIL_PROGRAM_DIR "/Devices/Kivo5810.dll");
    fs::copy_file(VIGIL_PROGRAM_DIR "/Kv5810l.dll", folder + "Kv5810l.dll");
    vg::test::DevSim sim;
    ASSERT_TRUE(sim.ok());
    test::StandIn ip("exit 0");
    vg::UserProfile profile = vg::config::OpenUserProfile();
    profile.WriteString(vg::config::kGeneralSection, "NeighbourProgram", ip.Program());

    {  // A configured device at the simulator.
        // Scoped so that the document is gone once its files are saved, before the main window
        // reads them.
        CStewardDocument doc(folder, nullptr);
        ASSERT_EQ(doc.LoadDrivers(), 1);
        auto r = std::make_unique<vg::config::CDeviceRecord>();
        r->identifier = "00408C123456";
        r->Label = "Gate";
        r->IPAddress = "127.0.0.1";
        r->Username = "root";
        r->Password = "pass";
        r->FtpPort = sim.ftpPort();
        r->HttpPort = sim.httpPort();
        r->driver = doc.drivers.FindByDeviceId(8);
        ASSERT_NE(r->driver, nullptr);
        for (int i = 0; i < 4; ++i) {
            r->cameras[static_cast<size_t>(i)].Label = "Camera " + std::to_string(i + 1);
            r->cameras[static_cast<size_t>(i)].DatabasePath = folder;
        }
        doc.devices.SetAt(std::move(r));
        doc.settings.screen.Width = 1;
        std::string error;
        // Save must succeed, because the main window below finds the device only in the folder.
        ASSERT_TRUE(doc.Save(&error)) << error;
    }

    CMainDlg main(folder, &profile, nullptr);
    ASSERT_TRUE(main.OnInitDialog());
    main.show();
    QTreeWidget* tree = vg::ui::Control<QTreeWidget>(main, kTreeId);
    // The one saved device is selected, so the device settings button opens dialog 129 for it.
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    tree->setCurrentItem(tree->topLevelItem(0));

    // No lets the address assignment go on when the ping answers; Yes would cancel it without any
    // entry being made.
    fx.messages.AnswerFor(181, vg::MessageAnswer::No);  // something answers there: go on anyway
    vg::ui::ModalScript script(stest::ShotFolder());
    // Handlers are keyed by dialog template. Dialogs 143 and 150 open from inside 129's handler,
    // so their handlers run nested within it.
    script.Then("129", [&](QDialog& d) {
        auto& settings = static_cast<CDeviceSettingsDlg&>(d);
        ASSERT_TRUE(vg::ui::ClickControl(d, 1021));  // runs 143 below
        // The password change runs off the window thread, so the field shows secret only after
        // Busy has ended.
        ASSERT_TRUE(WaitFor([&] { return !settings.Busy(); }));
        EXPECT_EQ(vg::ui::Control<QLineEdit>(d, 1018)->text(), "secret");
        ASSERT_TRUE(vg::ui::ClickControl(d, 1019));  // runs 150 below
        ASSERT_TRUE(vg::ui::ClickControl(d, 1));
        // OK checks the device on a worker thread, so the dialog closes some time after the click.
        ASSERT_TRUE(WaitFor([&] { return !d.isVisible(); }));
    });
    script.Then("143", [](QDialog& d) {
        vg::ui::Control<QLineEdit>(d, 1027)->setText("pass");
        vg::ui::Control<QLineEdit>(d, 1029)->setText("secret");
        vg::ui::Control<QLineEdit>(d, 1028)->setText("secret");
        EXPECT_TRUE(vg::ui::ClickControl(d, 1));
    });
    script.Then("150", [](QDialog& d) {
        ASSERT_TRUE(vg::ui::ClickControl(d, 1));
        ASSERT_TRUE(WaitFor([&] { return !d.isVisible(); }));
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    script.Then("135", [](QDialog& d) {
        d.resize(620, 320);
        vg::ui::Control<QComboBox>(d, 1016)->setCurrentIndex(2);
        vg::ui::Control<QRadioButton>(d, 1019)->click();
        vg::ui::Control<QComboBox>(d, 1021)->setCurrentIndex(1);
        // Cells 1, 3 and 5 get cameras 2, 0 and 3 of the device. The recorder numbers these from
        // 1, giving 3, 1 and 4 in the expected list below.
        ChooseCamera(d, 1, "00408C123456", 2);
        ChooseCamera(d, 3, "00408C123456", 0);
        ChooseCamera(d, 5, "00408C123456", 3);
        vg::ui::SaveShot(d, stest::ShotFolder(), "135-layout-from-main-window");
        // The placed camera's properties open over the layout (137 below).
        EXPECT_TRUE(vg::ui::ClickControl(d, 1068));
        EXPECT_TRUE(vg::ui::ClickControl(d, 1));
    });
    script.Then("137", [&](QDialog& d) {
        EXPECT_EQ(d.parentWidget() ? d.parentWidget()->objectName() : QString(), "135");
        // Camera 4 is camera index 3, the one placed last, in cell 5.
        EXPECT_EQ(d.windowTitle().contains("Camera 4"), true) << d.windowTitle().toStdString();
        d.reject();
    });
    // Each click returns only after the modal dialogs it opens have been run through the script.
    ASSERT_TRUE(vg::ui::ClickControl(main, btn::kDeviceSettings));
    ASSERT_TRUE(vg::ui::ClickControl(main, btn::kLayout));
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(script.Problems().empty());
    // The only question may be 181 (when this machine may ping, 127.0.0.1 answers).
    for (unsigned id : fx.messages.Ids()) EXPECT_EQ(id, 181u);
    main.OnCancel();  // writes every file

    EXPECT_NE(sim.State().find("\"password\": \"secret\""), std::string::npos);
    EXPECT_NE(ip.Calls().find("neigh replace 127.0.0.1 lladdr 00:40:8c:12:34:56 dev lo nud permanent\n"),
              std::string::npos);
    EXPECT_NE(ip.Calls().find("neigh del 127.0.0.1 dev lo\n"), std::string::npos);

    // What the recorder reads.
    const vg::ProfileFile ini = vg::ProfileFile::Load(folder + "Vigilor2.ini");
    const vg::ScreenSettings screen = vg::ReadScreenSettings(ini);
    const vg::TileLayout tiles = vg::ComputeTileLayout(1280, 1024, screen);
    // The recorder's 1280 x 1024 screen gets five tiles for this layout, with the hot spot
    // present.
    ASSERT_EQ(tiles.tiles.size(), 5u);
    EXPECT_TRUE(tiles.hasHotSpot);
    // The predicate accepts only driver id 8, the model of the saved device.
    const auto cameras = vg::ReadCameraLayout(ini, 5, [](int id) { return id == 8; });
    const int expected[] = {3, 0, 1, 0, 4};  // camera numbers from 1; 0: empty tile
    for (int n = 0; n < 5; ++n) {
        // Tiles 2 and 4 were left empty, so only tiles 1, 3 and 5 must be attached.
        EXPECT_EQ(cameras[static_cast<size_t>(n)].attached, expected[n] != 0) << n + 1;
        if (expected[n]) {
            EXPECT_EQ(cameras[static_cast<size_t>(n)].camera, expected[n]) << n + 1;
        }
    }
    // The device's new password is what the recorder will log in with.
    vg::config::CDeviceDriverList drivers;
    // A fresh driver list and fresh settings are loaded from the written file, as the recorder
    // does, rather than reusing the Steward document's copies.
    drivers.LoadAll(folder);
    vg::config::MainSettings settings;
    vg::config::CDeviceMap devices;
    vg::config::LoadMainSettings(folder + "Vigilor2.ini", drivers.Lookup(), vg::config::MainSettingsDefaults::Recorder(),
                                 settings, devices, nullptr);
    ASSERT_NE(devices.Lookup("00408C123456"), nullptr);
    EXPECT_EQ(devices.Lookup("00408C123456")->Password, "secret");
}

}  // namespace
}  // namespace steward
