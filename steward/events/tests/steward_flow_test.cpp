// An administrator's round through the main window: an event the device offers, an output
// pulse fired by it, a schedule of event recording started by it; the files written at close
// carry all of it, and the real driver programs the simulated device's output.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "common/config/CameraFiles.h"
#include "common/config/EventsFile.h"
#include "drivers/framework/tests/DevSim.h"
#include "platform/Profile.h"
#include "steward/app/MainDlg.h"
#include "steward/events/EventsDlg.h"
#include "steward/options/tests/StewardTestUi.h"

namespace steward::test {
namespace {

namespace fs = std::filesystem;

TEST(StewardFlow, EventPulseAndScheduleDefinedInTheMainWindowAreWrittenForTheRecorder) {
    stest::StewardFixture fx({});
    const std::string folder = fx.ProgramFolder();
    fx.AddDriver(std::string(VIGIL_PROGRAM_DIR) + "/Devices/Kivo5810.dll");
    fs::copy_file(std::string(VIGIL_PROGRAM_DIR) + "/Kv5810l.dll", folder + "Kv5810l.dll");
    vg::test::DevSim sim;
    ASSERT_TRUE(sim.ok());
    {
        CStewardDocument doc(folder, nullptr);
        ASSERT_EQ(doc.LoadDrivers(), 1);
        auto r = std::make_unique<CDeviceRecord>();
        r->identifier = "00408C000001";
        r->Label = "Gate";
        r->IPAddress = "127.0.0.1";
        r->Username = "root";
        r->Password = "pass";
        r->FtpPort = sim.ftpPort();
        r->HttpPort = sim.httpPort();
        r->driver = doc.drivers.GetAt(0);
        for (int c = 0; c < 4; ++c) r->cameras[static_cast<size_t>(c)].Label = "Camera " + std::to_string(c + 1);
        doc.devices.SetAt(std::move(r));
        doc.settings.general = vg::config::MainSettingsDefaults::Steward(folder).general;
        std::string error;
        ASSERT_TRUE(doc.Save(&error)) << error;
    }

    UiScript ui;
    CMainDlg w(folder, nullptr, nullptr);
    ASSERT_TRUE(w.OnInitDialog());
    CDeviceRecord* device = w.Document().devices.Lookup("00408C000001");
    ASSERT_NE(device, nullptr);

    // Events: the device's first offered event as "Door", an output pulse "Siren" of 3 s tried
    // on the device, then the receiver port.
    ui.ThenRaw([&](QDialog& d) {
        auto& events = static_cast<CEventsDlg&>(d);
        events.Select(device);
        ui.ThenRaw([&](QDialog& list) {
            Find<QListWidget>(list, 2237)->setCurrentRow(0);
            ui.Then([](QDialog& desc) {
                Find<QLineEdit>(desc, 1343)->setText("Door");
                Find<QCheckBox>(desc, 1144)->setChecked(true);
            });
            Find<QPushButton>(list, 2238)->click();
            list.accept();
            return list.result();
        });
        Find<QPushButton>(d, 1340)->click();
        events.Select(device);
        ui.Then([&](QDialog& pulse) {
            Find<QLineEdit>(pulse, 1343)->setText("Siren");
            Find<QSpinBox>(pulse, 1345)->setValue(3);
            Find<QRadioButton>(pulse, 1199)->setChecked(true);
            Find<QPushButton>(pulse, 1229)->click();
            for (int i = 0; i < 400 && sim.State().find("3000") == std::string::npos; ++i) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        });
        Find<QPushButton>(d, 1343)->click();
        ui.Then([](QDialog& ports) { Find<QSpinBox>(ports, 1016)->setValue(4321); });
        Find<QPushButton>(d, 1342)->click();
        StewardDialog::SaveShot(&d, "flow_events_145");
        d.accept();
        return d.result();
    });
    ASSERT_TRUE(vg::ui::ClickControl(w, btn::kEvents));
    EXPECT_NE(sim.State().find("\"1:/3000\\\\\""), std::string::npos) << sim.State();

    // The output map: "Door" fires "Siren".
    ui.ThenRaw([](QDialog& d) {
        auto* events = Find<QTreeWidget>(d, 1214);
        auto* pulses = Find<QTreeWidget>(d, 1283);
        events->setCurrentItem(events->topLevelItem(0)->child(0));
        pulses->setCurrentItem(pulses->topLevelItem(0)->child(0));
        Find<QPushButton>(d, 1215)->click();
        d.accept();
        return d.result();
    });
    ASSERT_TRUE(vg::ui::ClickControl(w, btn::kOutputMap));

    // Schedules: camera 1 records on events all Monday and starts recording on "Door".
    ui.ThenRaw([&](QDialog& d) {
        auto* start = Find<QComboBox>(d, 1373);
        const int door = start->findText("Door");
        start->setCurrentIndex(door);
        emit start->activated(door);
        ui.Then([](QDialog& range) {
            Find<QComboBox>(range, 1099)->setCurrentIndex(1);
            Find<QLineEdit>(range, 1100)->setText("0:00");
            Find<QComboBox>(range, 1101)->setCurrentIndex(2);
            Find<QLineEdit>(range, 1014)->setText("0:00");
            Find<QRadioButton>(range, 1103)->setChecked(true);
        });
        Find<QPushButton>(d, 1098)->click();
        d.accept();
        return d.result();
    });
    ASSERT_TRUE(vg::ui::ClickControl(w, btn::kSchedules));
    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];
    w.OnCancel();  // writes every file

    const vg::ProfileFile events = vg::ProfileFile::Load(folder + "Events.ini");
    const std::string s = "00408C000001";
    EXPECT_EQ(events.GetInt(s, "NoEntries", 0), 2);
    EXPECT_EQ(events.GetString(s, "EventName000", ""), "Door");
    EXPECT_EQ(events.GetInt(s, "EventType000", -1), 4);
    EXPECT_EQ(events.GetInt(s, "SendEmail000", 0), 1);
    EXPECT_NE(events.GetString(s, "EventDevice000", "").find("INPUT="), std::string::npos);
    EXPECT_EQ(events.GetString(s, "OutputName000_000", ""), "Siren");
    EXPECT_EQ(events.GetString(s, "EventName001", ""), "Siren");
    EXPECT_EQ(events.GetInt(s, "EventType001", -1), 3);
    const vg::ProfileFile main = vg::ProfileFile::Load(folder + "Vigilor2.ini");
    EXPECT_EQ(main.GetInt("General", "AlertPort", 0), 4321);
    EXPECT_EQ(main.GetString(s, "EventNameStart1", ""), "Door");
    const vg::ProfileFile schedule = vg::ProfileFile::Load(folder + "Event.sch");
    EXPECT_EQ(schedule.GetString(s + "_1", "Schedule0", ""), "288 - 576");
}

}  // namespace
}  // namespace steward::test
