// The device settings dialog against the device simulator, driven by control id (offscreen).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "common/config/DeviceDriver.h"
#include "common/config/DeviceRecord.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "drivers/framework/tests/DevSim.h"
#include "steward/device/ArpAssignDlg.h"
#include "steward/device/DeviceCheck.h"
#include "steward/device/DeviceSettingsDlg.h"
#include "steward/device/tests/DeviceTestSupport.h"

namespace steward {
namespace {

using test::WaitFor;

class DeviceSettings : public ::testing::Test {
protected:
    void SetUp() override { test::App(); }

    // A configured four-camera video server at the simulator (which may report another MAC).
    void Start(std::vector<std::string> simArgs = {}, const std::string& password = "pass") {
        sim = std::make_unique<vg::test::DevSim>(std::move(simArgs));
        ASSERT_TRUE(sim->ok());
        ASSERT_GT(drivers.LoadAll(VIGIL_PROGRAM_DIR "/"), 0);
        driver = drivers.FindByDeviceId(8);
        ASSERT_NE(driver, nullptr) << "Kivo5810.dll did not load";
        auto r = std::make_unique<vg::config::CDeviceRecord>();
        r->identifier = "00408C123456";
        r->IPAddress = "127.0.0.1";
        r->HttpPort = sim->httpPort();
        r->FtpPort = sim->ftpPort();
        r->Password = password;
        r->Username = "root";
        r->Label = "Gate";
        for (int c = 0; c < 4; ++c) r->cameras[static_cast<size_t>(c)].Label = "Camera " + std::to_string(c + 1);
        r->driver = driver;
        record = devices.SetAt(std::move(r));
        auto other = std::make_unique<vg::config::CDeviceRecord>();
        other->identifier = "00408C0000FF";
        other->Label = "Yard";
        other->driver = driver;
        devices.SetAt(std::move(other));
        dialog = std::make_unique<CDeviceSettingsDlg>(*record, devices, drivers, folder.Folder());
        dialog->show();
    }
    QLineEdit* Edit(int id) { return vg::ui::Control<QLineEdit>(*dialog, id); }
    QPushButton* Push(int id) { return vg::ui::Control<QPushButton>(*dialog, id); }
    std::vector<unsigned> Ids() const { return messages.Ids(); }
    bool Shown(unsigned id) const {
        const auto ids = messages.Ids();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    std::string SimPassword() const {
        const std::string state = sim->State();
        const size_t at = state.find("\"password\": \"");
        if (at == std::string::npos) return {};
        const size_t start = at + 13;
        return state.substr(start, state.find('"', start) - start);
    }
    // Clicks OK and waits until the check on the worker thread has ended.
    void ClickOkAndWait() {
        ASSERT_TRUE(vg::ui::ClickControl(*dialog, 1));
        ASSERT_TRUE(WaitFor([&] { return !dialog->Busy(); }));
    }

    test::StewardTexts texts;
    vg::RecordingPresenter messages{vg::MessageAnswer::Yes};
    vg::ScopedMessagePresenter presenter{&messages};
    vg::test::TempFolder folder;
    std::unique_ptr<vg::test::DevSim> sim;
    vg::config::CDeviceDriverList drivers;
    vg::config::CDeviceDriver* driver = nullptr;
    vg::config::CDeviceMap devices;
    vg::config::CDeviceRecord* record = nullptr;
    std::unique_ptr<CDeviceSettingsDlg> dialog;
};

// Types into the password change dialog (template 143) and confirms it.
void ChangeTo(QDialog& d, const char* old, const char* wanted) {
    vg::ui::Control<QLineEdit>(d, 1027)->setText(old);
    vg::ui::Control<QLineEdit>(d, 1029)->setText(wanted);
    vg::ui::Control<QLineEdit>(d, 1028)->setText(wanted);
    EXPECT_TRUE(vg::ui::ClickControl(d, 1));
}

TEST_F(DeviceSettings, PasswordChangesInTheDeviceAndAWrongOldOneChangesNothing) {
    Start();
    vg::ui::SaveShot(*dialog, test::ShotFolder(), "129-device-settings");
    {
        vg::ui::ModalScript script(test::ShotFolder());
        script.Then("143", [](QDialog& d) { ChangeTo(d, "pass", "secret"); });
        ASSERT_TRUE(vg::ui::ClickControl(*dialog, 1021));
        ASSERT_TRUE(WaitFor([&] { return !dialog->Busy(); }));
        EXPECT_TRUE(script.Done());
        EXPECT_TRUE(script.Problems().empty());
    }
    EXPECT_EQ(Edit(1018)->text(), "secret");
    EXPECT_EQ(SimPassword(), "secret");
    EXPECT_EQ(Edit(1018)->echoMode(), QLineEdit::Password);

    // A wrong old password is refused by the change dialog (message 138) and nothing is sent.
    {
        vg::ui::ModalScript script;
        script.Then("143", [](QDialog& d) {
            ChangeTo(d, "pass", "other");
            EXPECT_TRUE(d.isVisible());
            EXPECT_TRUE(vg::ui::ClickControl(d, 2));
        });
        ASSERT_TRUE(vg::ui::ClickControl(*dialog, 1021));
        EXPECT_TRUE(script.Done());
    }
    EXPECT_EQ(Ids(), std::vector<unsigned>{138});
    EXPECT_EQ(SimPassword(), "secret");

    // The dialog's password is not the device's: the device refuses, nothing changes.
    Edit(1018)->setText("wrong");
    {
        vg::ui::ModalScript script;
        script.Then("143", [](QDialog& d) { ChangeTo(d, "wrong", "other"); });
        ASSERT_TRUE(vg::ui::ClickControl(*dialog, 1021));
        ASSERT_TRUE(WaitFor([&] { return !dialog->Busy(); }));
    }
    EXPECT_EQ(Edit(1018)->text(), "wrong");
    EXPECT_EQ(SimPassword(), "secret");
    EXPECT_EQ(record->Password, "pass");  // the record only changes on OK
}

// A password read as Windows-1252 ("P\xE4ss", as written on Windows) changed in the device to
// the same letters typed here: the device now has the UTF-8 bytes sent, and OK checks the device
// with them and stores them, though the field shows what it showed before.
TEST_F(DeviceSettings, APasswordChangedToTheSameLettersIsStoredAsTheDeviceHasIt) {
    // The simulator holds a password's bytes as Latin-1 letters: "Päss" there is the byte 0xE4.
    Start({"--password", "P\xC3\xA4ss"}, "P\xE4ss");
    {
        vg::ui::ModalScript script;
        script.Then("143", [](QDialog& d) { ChangeTo(d, "P\xC3\xA4ss", "P\xC3\xA4ss"); });
        ASSERT_TRUE(vg::ui::ClickControl(*dialog, 1021));
        ASSERT_TRUE(WaitFor([&] { return !dialog->Busy(); }));
        EXPECT_TRUE(script.Done());
    }
    EXPECT_EQ(SimPassword(), "P\\u00c3\\u00a4ss");  // the UTF-8 bytes, as the simulator's state shows them
    EXPECT_EQ(Edit(1018)->text(), QString::fromUtf8("P\xC3\xA4ss"));
    ClickOkAndWait();
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(record->Password, "P\xC3\xA4ss");
}

TEST_F(DeviceSettings, AnotherAdapterAddressGives180AndKeepsTheRecord) {
    Start({"--mac", "00:40:8C:65:43:21"});
    Edit(1014)->setText("Front");
    ClickOkAndWait();
    EXPECT_EQ(Ids(), std::vector<unsigned>{180});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(record->Label, "Gate");
}

TEST_F(DeviceSettings, OkIdentifiesFetchesSnapshotsAndStores) {
    Start();
    // A camera renamed in the pan/tilt/zoom port assignment (template 133).
    vg::ui::ModalScript script(test::ShotFolder());
    script.Then("133", [](QDialog& d) {
        auto* list = vg::ui::Control<QTreeWidget>(d, 1082);
        ASSERT_EQ(list->topLevelItemCount(), 4);
        list->setCurrentItem(list->topLevelItem(1));
        vg::ui::Control<QLineEdit>(d, 1248)->setText("Drive");
        EXPECT_TRUE(vg::ui::ClickControl(d, 1361));
        EXPECT_TRUE(vg::ui::ClickControl(d, 1));
    });
    ASSERT_TRUE(vg::ui::ClickControl(*dialog, 1015));
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(record->cameras[1].Label, "Camera 2");  // not before OK
    Edit(1014)->setText("Front");
    Edit(1016)->setText("00408c123456");  // the device reports it in capitals: case does not matter
    ClickOkAndWait();
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(record->Label, "Front");
    EXPECT_EQ(record->cameras[1].Label, "Drive");
    EXPECT_EQ(record->identifier, "00408c123456");
    EXPECT_EQ(record->HttpPort, sim->httpPort());
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(std::filesystem::file_size(SnapshotPath(folder.Folder(), "00408c123456", n)) > 100) << n;
}

TEST_F(DeviceSettings, IdentifierAndLabelChecks) {
    Start();
    const struct {
        const char* identifier;
        bool valid;
    } rows[] = {{"00408C123456", true}, {"00408C12345", false}, {"00408C1234567", false},
                {"00408C12345Z", false}, {"00408C0000FF", false}};  // the last: another device's
    for (const auto& row : rows) {
        Edit(1016)->setText(row.identifier);
        EXPECT_EQ(Push(1019)->isEnabled(), row.valid) << row.identifier;
    }
    Edit(1016)->setText("00408C12345");
    ClickOkAndWait();
    EXPECT_EQ(Ids(), std::vector<unsigned>{113});
    messages.Clear();
    Edit(1016)->setText("00408C123456");
    Edit(1014)->setText("yARD");  // another device's label in other case
    ClickOkAndWait();
    EXPECT_EQ(Ids(), std::vector<unsigned>{192});
    messages.Clear();
    Edit(1014)->setText("Gate \"main\"");  // cannot be stored in the settings file
    ClickOkAndWait();
    EXPECT_EQ(Ids(), std::vector<unsigned>{5001});
    messages.Clear();
    // A label takes what the settings readers give back whole: 255 letters, an emoji as one.
    Edit(1014)->setText(QString::fromUtf8("\xf0\x9f\x9a\xa8").repeated(300));
    EXPECT_EQ(Edit(1014)->text(), QString::fromUtf8("\xf0\x9f\x9a\xa8").repeated(255));
    Edit(1014)->setText("Gate");
    Edit(1036)->setText("127.0.0");
    ClickOkAndWait();
    EXPECT_EQ(Ids(), std::vector<unsigned>{184});
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(DeviceSettings, IdentifyNeedsTheAddressAndWithoutTheProbeLibraryShowsNothing) {
    Start();
    Edit(1036)->setText("127.0.");
    ASSERT_TRUE(vg::ui::ClickControl(*dialog, 1013));
    EXPECT_EQ(Ids(), std::vector<unsigned>{201});
    EXPECT_EQ(messages.Entries().back().buttons, vg::MessageButtons::Ok) << "an incomplete address is a hint";
    messages.Clear();
    Edit(1036)->setText("127.0.0.1");
    ASSERT_TRUE(vg::ui::ClickControl(*dialog, 1013));
    ASSERT_TRUE(WaitFor([&] { return !dialog->Busy(); }));
    EXPECT_TRUE(Ids().empty());  // no "Devprobe.dll" in the program folder
    EXPECT_EQ(Edit(1016)->text(), "00408C123456");

    // With the probe and the drivers beside it, the device is identified and its model chosen.
    namespace fs = std::filesystem;
    fs::create_directories(folder / "Devices");
    fs::copy_file(VIGIL_PROGRAM_DIR "/Devprobe.dll", folder / "Devprobe.dll");
    fs::copy_file(VIGIL_PROGRAM_DIR "/Devices/Kivo5810.dll", folder / "Devices/Kivo5810.dll");
    fs::copy_file(VIGIL_PROGRAM_DIR "/Kv5810l.dll", folder / "Kv5810l.dll");
    Edit(1016)->clear();
    ASSERT_TRUE(vg::ui::ClickControl(*dialog, 1013));
    ASSERT_TRUE(WaitFor([&] { return !dialog->Busy(); }));
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(Edit(1016)->text(), "00408C123456");
    EXPECT_EQ(vg::ui::Control<QComboBox>(*dialog, 1012)->currentText().toStdString(), driver->TypeName());
    EXPECT_TRUE(Push(1019)->isEnabled());
}

// The device turns out to be a camera with its own head (the simulator as one): choosing that
// model and OK set its head on the first port at address 1, what the recorder needs to move it.
// Opened again and confirmed without a change of model, values set by hand since stay as they are.
TEST_F(DeviceSettings, ChoosingACameraWithItsOwnHeadSetsItsHeadAndConfirmingKeepsTheValues) {
    Start({"--profile", "5340"});
    const vg::config::CDeviceDriver* own = drivers.FindByDeviceId(12);
    ASSERT_NE(own, nullptr) << "Kivo5340.dll did not load";
    ASSERT_TRUE(own->IsPtzDevice());
    auto* type = vg::ui::Control<QComboBox>(*dialog, 1012);
    type->setCurrentIndex(type->findText(QString::fromStdString(own->TypeName())));
    EXPECT_FALSE(Push(1015)->isEnabled()) << "no port assignment for a camera with its own head";
    ClickOkAndWait();
    ASSERT_TRUE(Ids().empty()) << Ids().front();
    EXPECT_EQ(record->driver, own);
    auto head = [&] {
        return std::make_tuple(record->Com1Driver, record->cameras[0].PtzDriver, record->cameras[0].PtzAddress);
    };
    EXPECT_EQ(head(), std::make_tuple(1, 1, 1));

    record->Com1Driver = record->cameras[0].PtzDriver = record->cameras[0].PtzAddress = 0;  // as a hand-written file says
    dialog = std::make_unique<CDeviceSettingsDlg>(*record, devices, drivers, folder.Folder());
    dialog->show();
    ClickOkAndWait();
    ASSERT_TRUE(Ids().empty()) << Ids().front();
    EXPECT_EQ(head(), std::make_tuple(0, 0, 0));
}

TEST_F(DeviceSettings, StandardPortBoxes) {
    Start();
    auto* ftpBox = vg::ui::Control<QCheckBox>(*dialog, 1096);
    if (!ftpBox->isEnabled()) GTEST_SKIP() << "this model's ports cannot be changed";
    ftpBox->click();
    EXPECT_EQ(Edit(1022)->text(), "21");
    EXPECT_FALSE(Edit(1022)->isEnabled());
    ftpBox->click();
    EXPECT_EQ(Edit(1022)->text(), "21");
    EXPECT_TRUE(Edit(1022)->isEnabled());
}

// The address dialog, with a recording stand-in for "ip" and a ping that answers as told.
class AddressAssignment : public DeviceSettings {
protected:
    void Use(const test::StandIn& standIn, bool answers) {
        dialog->neighbour = {standIn.Program(), 5000};
        dialog->ping = [&standIn, answers](const std::string& address) {
            standIn.Note("ping " + address);
            return answers ? PingResult::Answered : PingResult::NoAnswer;
        };
    }
};

TEST_F(AddressAssignment, YesToTheAnsweringAddressCancelsAndChangesNothing) {
    Start();
    test::StandIn standIn("exit 0");
    Use(standIn, true);
    Edit(1036)->setText("127.0.0.1");
    record->IPAddress = "127.0.0.9";  // what the address control falls back to
    messages.AnswerFor(181, vg::MessageAnswer::Yes);
    vg::ui::ModalScript script(test::ShotFolder());
    script.Then("150", [&](QDialog& d) {
        ASSERT_TRUE(vg::ui::ClickControl(d, 1));
        ASSERT_TRUE(WaitFor([&] { return !d.isVisible(); }));
        EXPECT_EQ(d.result(), QDialog::Rejected);
    });
    ASSERT_TRUE(vg::ui::ClickControl(*dialog, 1019));
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(Ids(), std::vector<unsigned>{181});
    EXPECT_EQ(standIn.Calls(), "ping 127.0.0.1\n");  // no entry was made
    EXPECT_EQ(Edit(1036)->text(), "127.0.0.9");
}

TEST_F(AddressAssignment, EntryMadePingedAndRemoved) {
    Start();
    test::StandIn standIn("exit 0");
    Use(standIn, false);
    vg::ui::ModalScript script;
    script.Then("150", [&](QDialog& d) {
        ASSERT_TRUE(vg::ui::ClickControl(d, 1));
        ASSERT_TRUE(WaitFor([&] { return !d.isVisible(); }));
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    ASSERT_TRUE(vg::ui::ClickControl(*dialog, 1019));
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(standIn.Calls(),
              "ping 127.0.0.1\n"
              "neigh replace 127.0.0.1 lladdr 00:40:8c:12:34:56 dev lo nud permanent\n"
              "ping 127.0.0.1\n"
              "neigh del 127.0.0.1 dev lo\n");
    EXPECT_EQ(Edit(1036)->text(), "127.0.0.1");
}

TEST_F(AddressAssignment, WithoutTheRightToChangeTheTableMessage182) {
    Start();
    test::StandIn standIn("echo 'RTNETLINK answers: Operation not permitted' >&2; exit 2");
    Use(standIn, false);
    vg::ui::ModalScript script;
    script.Then("150", [&](QDialog& d) {
        ASSERT_TRUE(vg::ui::ClickControl(d, 1));
        ASSERT_TRUE(WaitFor([&] { return Shown(182); }));
        EXPECT_TRUE(d.isVisible());  // stays open for another try
        EXPECT_TRUE(vg::ui::ClickControl(d, 2));
    });
    ASSERT_TRUE(vg::ui::ClickControl(*dialog, 1019));
    EXPECT_EQ(Ids(), std::vector<unsigned>{182});
    EXPECT_EQ(standIn.Calls().find("neigh del"), std::string::npos);
}

TEST_F(AddressAssignment, InvalidIdentifierInTheDialogGives180) {
    Start();
    test::StandIn standIn("exit 0");
    Use(standIn, false);
    vg::ui::ModalScript script;
    script.Then("150", [&](QDialog& d) {
        vg::ui::Control<QLineEdit>(d, 1279)->setText("00408C12345");
        ASSERT_TRUE(vg::ui::ClickControl(d, 1));
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(vg::ui::ClickControl(d, 2));
    });
    ASSERT_TRUE(vg::ui::ClickControl(*dialog, 1019));
    EXPECT_EQ(Ids(), std::vector<unsigned>{180});
    EXPECT_EQ(messages.Entries().back().buttons, vg::MessageButtons::Ok) << "a mistyped identifier is a hint";
    EXPECT_EQ(standIn.Calls(), "");
}

}  // namespace
}  // namespace steward
