// The administrator's round on one simulated camera with a head, from Steward's dialogs to the
// recorder: the live picture in the sensitivity dialog, a painted motion grid, the two
// thresholds, the camera moved with the pan/tilt/zoom buttons, two presets stored there and a
// patrol over them, the database moved to a new folder; then the files saved as Steward saves them, and a recorder camera loaded from
// them with the recorder's own classes, which must use every one of those settings.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSlider>
#include <array>
#include <atomic>
#include <filesystem>
#include <map>

#include "common/imagedb/ImageDatabase.h"
#include "common/ui/ModalDialogs.h"
#include "drivers/framework/tests/DevSim.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/CaptureThread.h"
#include "monitor/camera/DeviceDriverList.h"
#include "common/imagedb/DatabaseMoveJournal.h"
#include "steward/camera/CameraPropsDlg.h"
#include "steward/camera/DatabaseMoveProgress.h"
#include "steward/camera/LiveView.h"
#include "steward/camera/tests/CameraTestSupport.h"
#include "steward/core/StewardDocument.h"
#include "steward/core/tests/StewardTestSupport.h"
#include "steward/device/tests/DeviceTestSupport.h"
#include "steward/motion/GridWindow.h"
#include "steward/motion/MotionDialogs.h"
#include "steward/ptz/PtzSettingsDlg.h"

namespace steward {
namespace {

namespace fs = std::filesystem;
const std::string kDevice = "00408C123456";

uint32_t ImageCountAt(const std::string& root) {
    vg::ImageDatabase db;
    db.SetPath(root, 1, kDevice);
    if (!db.Open(0, 0)) return 0;
    const uint32_t n = db.GetImageCount();
    db.Close();
    return n;
}

// Requests of the simulator's pan/tilt/zoom CGI whose query holds what (e.g. "move=up&").
int PtzSent(const vg::test::DevSim& sim, const std::string& what) {
    int n = 0;
    for (const auto& line : sim.LogLines("GET /kivo-cgi/com/ptz.cgi")) n += (line + "&").find(what) != std::string::npos;
    return n;
}

// The pan/tilt/zoom dialog, opened from the camera properties: the camera is moved with the
// direction buttons, a preset stored under each name where it stands, then the patrol option
// and a patrol over both. stored gets the positions the presets took, as the device reported them.
using Positions = std::map<std::string, std::array<int, 3>>;
void QueuePtzLeg(vg::ui::ModalScript& script, const vg::test::DevSim& sim, vg::config::CDeviceRecord& record,
                 std::atomic<std::time_t>& now, Positions& stored) {
    // One step of the dialog: a direction button, then a named preset into the given slot.
    struct Stop {
        int button;
        const char* sent;
        int slot;
        const char* name;
    };
    static const Stop stops[] = {{1127, "move=right&", 0, "Door"}, {1123, "move=up&", 1, "Drive"}};
    script.Then("180", [&sim, &record, &now, &stored](QDialog& d) {
        auto& dlg = static_cast<CPtzSettingsDlg&>(d);
        ASSERT_TRUE(test::WaitFor([&] { return dlg.Ready(); }));
        ASSERT_FALSE(dlg.AbsoluteMode());  // the head reports where it is
        ASSERT_FALSE(vg::ui::Control<QCheckBox>(d, 1237)->isChecked());  // this program's presets
        ASSERT_TRUE(test::WaitFor([&] { return PtzSent(sim, "move=home&") == 1; }));
        auto* list = vg::ui::Control<QListWidget>(d, 1129);
        for (const Stop& s : stops) {
            now += 2;  // past the device record's one-second pacing
            ASSERT_TRUE(vg::ui::ClickControl(d, s.button));
            ASSERT_TRUE(test::WaitFor([&] { return PtzSent(sim, s.sent) == 1; })) << s.sent;
            int pan = 0, tilt = 0, zoom = 0;
            ASSERT_TRUE(record.GetPtzPosition(0, pan, tilt, zoom));
            stored[s.name] = {pan, tilt, zoom};
            // A slot is emptied first: storing into it then asks for the name.
            list->setCurrentRow(s.slot);
            ASSERT_TRUE(vg::ui::ClickControl(d, 1147));
            ASSERT_TRUE(vg::ui::ClickControl(d, 1144));  // name dialog, then Yes to store
            // The slot takes the name at once and the position as the device reports it.
            ASSERT_TRUE(test::WaitFor([&] {
                const auto& preset = dlg.Working().GetAt(s.slot);
                return preset.name == s.name &&
                       std::array<int, 3>{preset.pan, preset.tilt, preset.zoom} == stored[s.name];
            })) << s.name;
        }
        EXPECT_NE(stored["Door"], stored["Drive"]);
        ASSERT_TRUE(vg::ui::ClickControl(d, 1223));  // the patrol option
        ASSERT_TRUE(vg::ui::ClickControl(d, 1146));  // the patrol dialog
        vg::ui::SaveShot(d, stest::ShotFolder(), "round_ptz_settings_180");
        ASSERT_TRUE(vg::ui::ClickControl(d, 1));
    });
    for (const Stop& s : stops)
        script.Then("181", [name = QString(s.name)](QDialog& d) {
            vg::ui::Control<QLineEdit>(d, 1141)->setText(name);
            ASSERT_TRUE(vg::ui::ClickControl(d, 1));
        });
    script.Then("504", [](QDialog& d) {
        auto* available = vg::ui::Control<QListWidget>(d, 1203);
        ASSERT_EQ(available->count(), 2);  // the stored presets; the fillers are left out
        available->item(0)->setSelected(true);
        available->item(1)->setSelected(true);
        ASSERT_TRUE(vg::ui::ClickControl(d, 1205));
        vg::ui::Control<QCheckBox>(d, 1209)->setChecked(false);
        vg::ui::Control<QLineEdit>(d, 1208)->setText("7");
        vg::ui::SaveShot(d, stest::ShotFolder(), "round_patrol_504");
        ASSERT_TRUE(vg::ui::ClickControl(d, 1));
    });
}

TEST(AdministratorRound, WhatStewardStoresIsWhatTheRecorderUses) {
    stest::StewardFixture fixture{nullptr};  // no fake drivers: the real one of the camera
    fixture.AddDriver(std::string(VIGIL_PROGRAM_DIR) + "/Devices/Kivo5340.dll");
    fs::copy_file(std::string(VIGIL_PROGRAM_DIR) + "/Kv5340l.dll", fixture.ProgramFolder() + "Kv5340l.dll");
    vg::test::DevSim sim({"--profile", "5340", "--fps", "10"});
    ASSERT_TRUE(sim.ok());

    // 1. Steward's document with the camera, whose database already holds five images.
    CStewardDocument doc(fixture.ProgramFolder(), nullptr);
    ASSERT_EQ(doc.LoadDrivers(), 1);
    auto r = std::make_unique<vg::config::CDeviceRecord>();
    r->identifier = kDevice;
    r->IPAddress = "127.0.0.1";
    r->HttpPort = sim.httpPort();
    r->FtpPort = sim.ftpPort();
    r->DefaultHttpPort = 0;
    r->DefaultFtpPort = 0;
    r->Username = "root";
    r->Password = "pass";
    r->Label = "Gate";
    r->driver = doc.drivers.FindByDeviceId(12);
    ASSERT_NE(r->driver, nullptr);
    r->cameras[0].Label = "Yard";
    const std::string oldRoot = fixture.Home() + "/Old Disk/", newRoot = fixture.Home() + "/New Disk/";
    r->cameras[0].DatabasePath = oldRoot;
    r->cameras[0].FPS = 5;
    r->cameras[0].FPSMode = 2;
    // A head that takes absolute positions on the first serial port: the pan/tilt/zoom dialog
    // keeps this program's presets. Its one-second pacing runs on a clock of the test.
    r->Com1Driver = 12;
    r->cameras[0].PtzDriver = 1;
    std::atomic<std::time_t> ptzNow{1000};
    r->clock = [&ptzNow] { return ptzNow.load(); };
    auto* record = doc.devices.SetAt(std::move(r));
    {
        vg::ImageDatabase db;
        db.SetPath(oldRoot, 1, kDevice);
        ASSERT_TRUE(db.Open(0, 1));
        const auto jpeg = test::MakeJpeg(64, 48, QColor(30, 60, 90));
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(db.AddImage(jpeg.data(), uint32_t(jpeg.size()), nullptr, 0, 0));
        db.Close();
    }

    // 2. The camera properties and the dialogs opened from it, by control id.
    CCameraPropsDlg props(*record, doc.devices, 0, fixture.ProgramFolder());
    props.SetSettingsWriter([&doc](std::string* error) { return doc.SaveMainSettings(error); });
    props.show();
    vg::ui::ModalScript script(stest::ShotFolder());
    // Motion grid: all off, then the right button watches a 2 x 2 block of cells (10..11, 10..11).
    script.Then("142", [](QDialog& d) {
        ASSERT_TRUE(vg::ui::ClickControl(d, 1359));
        CGridWindow& grid = static_cast<CMotionGridDlg&>(d).Grid();
        const double cw = grid.width() / 32.0, ch = grid.height() / 32.0;
        for (int row : {10, 11})
            for (int col : {10, 11}) test::Click(grid, QPoint(int((col + 0.5) * cw), int((row + 0.5) * ch)), Qt::RightButton);
        vg::ui::SaveShot(d, stest::ShotFolder(), "round_motion_grid_142");
        ASSERT_TRUE(vg::ui::ClickControl(d, 1));
    });
    // Sensitivity: the camera is seen live, then both sliders are set.
    script.Then("149", [](QDialog& d) {
        auto* live = d.findChild<CLiveView*>("2201");
        ASSERT_NE(live, nullptr);
        EXPECT_TRUE(test::WaitFor([&] { return live->HasFrame(); }));
        vg::ui::Control<QSlider>(d, 1122)->setValue(40);
        vg::ui::Control<QSlider>(d, 1222)->setValue(1234);
        QCoreApplication::processEvents();
        vg::ui::SaveShot(d, stest::ShotFolder(), "round_sensitivity_149");
        ASSERT_TRUE(vg::ui::ClickControl(d, 1));
    });
    ASSERT_TRUE(vg::ui::ClickControl(props, 1005));
    ASSERT_TRUE(vg::ui::ClickControl(props, 1009));

    // Pan/tilt/zoom: the camera moved, two presets stored where it stood, a patrol over both.
    Positions stored;
    QueuePtzLeg(script, sim, *record, ptzNow, stored);
    ASSERT_TRUE(vg::ui::ClickControl(props, 1282));
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(script.Problems().empty());
    EXPECT_EQ(fixture.messages.Ids(), (std::vector<unsigned>{235, 235}));  // "store here?", answered Yes
    fixture.messages.Clear();
    const auto& list = record->cameras[0].presets;
    EXPECT_EQ(list.option, 1);
    ASSERT_EQ(list.GetPatrol().positions, (std::vector<std::string>{"Door", "Drive"}));

    // The database moves to the new folder on OK.
    vg::ui::Control<QLineEdit>(props, 1325)->setText(QString::fromStdString(newRoot));
    script.Then("502", [](QDialog& d) {
        vg::ui::Control<QRadioButton>(d, 1381)->setChecked(true);
        ASSERT_TRUE(vg::ui::ClickControl(d, 1));
    });
    script.Then(CDatabaseMoveProgressDlg::kName,
                [](QDialog& d) { EXPECT_TRUE(test::WaitFor([&] { return !d.isVisible(); }, 60000)); });
    vg::ui::SaveShot(props, stest::ShotFolder(), "round_camera_props_137");
    ASSERT_TRUE(vg::ui::ClickControl(props, 1));
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(script.Problems().empty());
    EXPECT_TRUE(fixture.messages.Ids().empty());
    EXPECT_EQ(record->cameras[0].DatabasePath, newRoot);
    // The settings file named the new folder before the old files went.
    EXPECT_EQ(vg::MainSettingsDatabasePaths(fixture.ProgramFolder() + "Vigilor2.ini")(kDevice, 1).value_or(""), newRoot);

    // 3. Steward saves its files as when its main window closes.
    std::string error;
    ASSERT_TRUE(doc.Save(&error)) << error;

    // 4. The recorder loads the camera from those files with its own driver binding.
    vg::DynamicLibrary library;
    ASSERT_TRUE(library.Load(fixture.ProgramFolder() + "Devices/Kivo5340.dll", &error)) << error;
    CDeviceDriver driver;
    vg::BindDeviceDriver(library, &driver);
    CCameraChannel channel;
    channel.LoadSettings(fixture.ProgramFolder(), kDevice, 1, &driver);
    const vg::CameraSettings& seen = channel.Settings();
    // Motion: the painted block is the only region, with both thresholds.
    EXPECT_FALSE(channel.Motion().wholeFrame);
    ASSERT_EQ(seen.regions.size(), 1u);
    EXPECT_EQ(std::vector<int>({seen.regions[0].x1, seen.regions[0].y1, seen.regions[0].x2, seen.regions[0].y2}),
              std::vector<int>({10, 10, 12, 12}));
    EXPECT_EQ(seen.noiseSensitivity, 40);
    EXPECT_EQ(seen.motionSensitivity, 1234);
    // Patrol: the stored presets with their positions, visited in order.
    const auto& presets = channel.Presets();
    EXPECT_EQ(presets.option, 1);
    ASSERT_EQ(presets.GetPatrol().positions, (std::vector<std::string>{"Door", "Drive"}));
    EXPECT_EQ(presets.GetPatrol().TimeVal, 7);
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& [name, want] : stored) {
        const auto* got = presets.FindByName(name);
        ASSERT_NE(got, nullptr) << name;
        EXPECT_EQ((std::array<int, 3>{got->pan, got->tilt, got->zoom}), want) << name;
    }
    std::atomic<int64_t> now{100};
    channel.Patrol().SetClock([&] { return now.load(); });
    int index = -1;
    EXPECT_GT(seen.ptzDriver, 0);  // the camera's own head
    ASSERT_TRUE(channel.PatrolStep(index)) << stest::ReadFile(fixture.ProgramFolder() + "Vigilor2.ini");
    EXPECT_EQ(index, presets.IndexOfName("Door"));
    now += presets.GetPatrol().MotionDisableVal + presets.GetPatrol().TimeVal;
    ASSERT_TRUE(channel.PatrolStep(index));
    EXPECT_EQ(index, presets.IndexOfName("Drive"));
    now += presets.GetPatrol().MotionDisableVal;  // the camera has arrived: images count again
    // Database: at the new path with the five images, and the capture records there.
    EXPECT_EQ(seen.databasePath, newRoot);
    EXPECT_EQ(ImageCountAt(newRoot), 5u);
    EXPECT_FALSE(fs::exists(oldRoot + kDevice + "_1/" + kDevice + "_1.pqz"));
    vg::MessageQueue tile;
    std::atomic<int> images{0};
    CCaptureContext context;
    context.view = &tile;
    context.newImage = [&](int) { ++images; };
    CCaptureThread capture;
    channel.SetIndex(1);
    capture.Attach(&channel, context);
    ASSERT_EQ(capture.Start(), 1);
    EXPECT_TRUE(test::WaitFor([&] { return images.load() >= 2; }));
    capture.StopAndWait();
    channel.CloseDatabase();
    EXPECT_GE(ImageCountAt(newRoot), 7u);
    EXPECT_FALSE(fs::exists(oldRoot + kDevice + "_1/" + kDevice + "_1.pqz"));
}

}  // namespace
}  // namespace steward
