// The events dialog and its entry dialogs, driven by control id.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <chrono>
#include <thread>

#include "common/config/DeviceDriver.h"
#include "drivers/framework/tests/DevSim.h"
#include "steward/events/EventsDlg.h"
#include "steward/options/tests/StewardTestUi.h"

namespace steward::test {
namespace {

int Four() { return 4; }
int One() { return 1; }
int Zero() { return 0; }

void SetName(QDialog& d, const char* name) { Find<QLineEdit>(d, 1343)->setText(name); }

class EventsDialogTest : public ::testing::Test {
protected:
    EventsDialogTest() : plain(2, Four, One), noOutputs(1, Four, Zero) {
        a = AddDevice(map, "00408C000001", "Gate", &plain);
        b = AddDevice(map, "00408C000002", "Yard", &noOutputs);
    }
    FactsDriver plain, noOutputs;
    CDeviceMap map;
    CDeviceRecord* a;
    CDeviceRecord* b;
};

TEST_F(EventsDialogTest, NamesAreUniqueAcrossDevicesAndRenamesAndDeletesReachEveryList) {
    UiScript ui;
    CEventsDlg dlg(map, ReceiverValues{});
    auto* add = Find<QPushButton>(dlg, 1340);

    // An input event on the first device, then a time-out entry under it.
    ASSERT_TRUE(dlg.Select(a));
    ui.Then([](QDialog& d) {
        // The recorder registers names of at most 254 letters: the field takes no more.
        Find<QLineEdit>(d, 1343)->setText(QString::fromUtf8("\xce\xa9").repeated(300));
        EXPECT_EQ(Find<QLineEdit>(d, 1343)->text(), QString::fromUtf8("\xce\xa9").repeated(254));
        SetName(d, "Door");
        Find<QComboBox>(d, 1344)->setCurrentIndex(2);
        Find<QComboBox>(d, 1342)->setCurrentIndex(1);
    });
    add->click();
    ASSERT_EQ(a->events.size(), 1u);
    EXPECT_EQ(std::tie(a->events[0][0].type, a->events[0][0].input, a->events[0][0].transition), std::make_tuple(0, 2, 1));
    // Without the driver's event pair a device holds one input event.
    ASSERT_TRUE(dlg.Select(a));
    EXPECT_FALSE(add->isEnabled());
    ASSERT_TRUE(dlg.Select(a, 0));
    EXPECT_TRUE(add->isEnabled());
    ui.Then([](QDialog& d) {
        SetName(d, "Still open");
        Find<QSpinBox>(d, 1349)->setValue(7);
    });
    add->click();
    ASSERT_EQ(a->events[0].size(), 2u);
    EXPECT_EQ(a->events[0][1].timeOutValue, 7);

    // On the other device: a name taken in another letter case (220), by a time-out entry of
    // another device (220) and an empty name (145) are refused and the dialog stays open.
    ASSERT_TRUE(dlg.Select(b));
    // A quote would make the events file unwritable: refused too, and so are ";" and "=", which the
    // recorder's event description cannot carry.
    for (const char* name : {"DOOR", "still OPEN", "", "Door \"2\"", "Zone=3 offen", "Tor; hinten"})
        ui.Then([name](QDialog& d) { SetName(d, name); });
    for (int i = 0; i < 6; ++i) add->click();
    EXPECT_EQ(ui.messages, (std::vector<unsigned>{220, 220, 145, 5001, 5008, 5008}));
    EXPECT_TRUE(b->events.empty());

    // Names that other lists hold.
    a->cameras[0].EventNameStart = "Door";
    b->cameras[0].EventNameStop = "Door";
    a->cameras[1].OutputsMotion = {"Door", "Other"};
    a->cameras[0].presets.AddPreset(vg::config::CPtzPreset("Home", 0, 0, 0, false));
    a->cameras[0].presets.AssignEvent("Home", "Door");

    // A rename to a name the recorder could not receive is refused like a new one.
    ui.messages.clear();
    ASSERT_TRUE(dlg.Select(a, 0));
    ui.Then([](QDialog& d) { SetName(d, "Door=1"); });
    Find<QPushButton>(dlg, 1341)->click();
    EXPECT_EQ(ui.messages, std::vector<unsigned>{5008});
    EXPECT_EQ(a->events[0][0].name, "Door");

    // A rename that changes only the letter case is accepted and reaches every list.
    ui.messages.clear();
    ASSERT_TRUE(dlg.Select(a, 0));
    ui.Then([](QDialog& d) { SetName(d, "DOOR"); });
    Find<QPushButton>(dlg, 1341)->click();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(a->events[0][0].name, "DOOR");
    EXPECT_EQ(a->cameras[0].EventNameStart, "DOOR");
    EXPECT_EQ(b->cameras[0].EventNameStop, "DOOR");
    EXPECT_EQ(a->cameras[1].OutputsMotion, (std::vector<std::string>{"DOOR", "Other"}));
    EXPECT_EQ(a->cameras[0].presets.presets[0].events, (std::vector<std::string>{"DOOR"}));
    StewardDialog::SaveShot(&dlg, "events_145");

    // Deleting the event empties the cameras' texts and drops it from lists and presets.
    ASSERT_TRUE(dlg.Select(a, 0));
    Find<QPushButton>(dlg, 1280)->click();
    EXPECT_TRUE(a->events.empty());
    EXPECT_EQ(a->cameras[0].EventNameStart, "");
    EXPECT_EQ(b->cameras[0].EventNameStop, "");
    EXPECT_EQ(a->cameras[1].OutputsMotion, (std::vector<std::string>{"Other"}));
    EXPECT_TRUE(a->cameras[0].presets.presets[0].events.empty());
    // With its input event gone the device accepts a new one.
    ASSERT_TRUE(dlg.Select(a));
    EXPECT_TRUE(add->isEnabled());
}

// An event whose name was written on Windows (Windows-1252 bytes): its edit dialog shows the
// letters, OK without a change keeps the name as read (and every list naming it), and the same
// name typed for another event is taken.
TEST_F(EventsDialogTest, ANameWrittenInWindows1252StaysAsReadAndIsTakenWhenTyped) {
    UiScript ui;
    CEventRecord door;
    door.name = "T\xfcr";
    door.type = kInputEvent;
    a->events = {{door}};
    a->cameras[0].EventNameStart = "T\xfcr";
    CEventsDlg dlg(map, ReceiverValues{});
    ASSERT_TRUE(dlg.Select(a, 0));
    ui.Then([](QDialog& d) { EXPECT_EQ(Find<QLineEdit>(d, 1343)->text(), QString::fromUtf8("T\xc3\xbcr")); });
    Find<QPushButton>(dlg, 1341)->click();
    EXPECT_EQ(a->events[0][0].name, "T\xfcr");
    EXPECT_EQ(a->cameras[0].EventNameStart, "T\xfcr");
    ASSERT_TRUE(dlg.Select(b));
    ui.Then([](QDialog& d) { Find<QLineEdit>(d, 1343)->setText(QString::fromUtf8("t\xc3\xbcr")); });
    Find<QPushButton>(dlg, 1340)->click();
    EXPECT_EQ(ui.messages, std::vector<unsigned>{kMsgNameInUse});
    EXPECT_TRUE(b->events.empty());

    // A list that holds the name in UTF-8 (its file written here) names the same event: a rename
    // reaches it too.
    a->cameras[1].EventNameStop = "T\xc3\xbcr";
    ASSERT_TRUE(dlg.Select(a, 0));
    ui.Then([](QDialog& d) { SetName(d, "Tor"); });
    Find<QPushButton>(dlg, 1341)->click();
    EXPECT_EQ(a->cameras[0].EventNameStart, "Tor");
    EXPECT_EQ(a->cameras[1].EventNameStop, "Tor");
}

// Blanks at either end of a name are no part of it, as the recorder's receivers match the texts
// devices send: a typed name is stored without them, a name differing from another only there is
// in use, blanks alone are no name, and a stored name with end blanks confirmed as shown stays as
// it was read.
TEST_F(EventsDialogTest, BlanksAtTheEndsOfANameAreNoPartOfIt) {
    UiScript ui;
    CEventsDlg dlg(map, ReceiverValues{});
    auto* add = Find<QPushButton>(dlg, 1340);
    ASSERT_TRUE(dlg.Select(a));
    ui.Then([](QDialog& d) { SetName(d, "  Door\t"); });
    add->click();
    ASSERT_EQ(a->events.size(), 1u);
    EXPECT_EQ(a->events[0][0].name, "Door");

    ASSERT_TRUE(dlg.Select(b));
    for (const char* name : {"door ", " DOOR", " \t "}) ui.Then([name](QDialog& d) { SetName(d, name); });
    for (int i = 0; i < 3; ++i) add->click();
    EXPECT_EQ(ui.messages, (std::vector<unsigned>{kMsgNameInUse, kMsgNameInUse, kMsgNameEmpty}));
    EXPECT_TRUE(b->events.empty());

    // Written so by an earlier version or by hand.
    a->events[0][0].name = " Gate ";
    a->cameras[0].EventNameStart = " Gate ";
    ui.messages.clear();
    ASSERT_TRUE(dlg.Select(a, 0));
    ui.Then([](QDialog&) {});
    Find<QPushButton>(dlg, 1341)->click();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(a->events[0][0].name, " Gate ");
    EXPECT_EQ(a->cameras[0].EventNameStart, " Gate ");
    ASSERT_TRUE(dlg.Select(b));
    ui.Then([](QDialog& d) { SetName(d, "Gate"); });
    add->click();
    EXPECT_EQ(ui.messages, std::vector<unsigned>{kMsgNameInUse});
}

TEST_F(EventsDialogTest, OutputPulsesNeedOutputsAndALengthAndTheOutputMapKeepsOneNameEach) {
    UiScript ui;
    CEventsDlg dlg(map, ReceiverValues{});
    auto* addPulse = Find<QPushButton>(dlg, 1343);
    ASSERT_TRUE(dlg.Select(b));
    EXPECT_FALSE(addPulse->isEnabled());  // no outputs
    ASSERT_TRUE(dlg.Select(a));
    ASSERT_TRUE(addPulse->isEnabled());
    ui.Then([](QDialog& d) {
        SetName(d, "");
        Find<QSpinBox>(d, 1345)->setValue(0);
    });
    ui.Then([](QDialog& d) {
        SetName(d, "Siren");
        Find<QSpinBox>(d, 1345)->setValue(3);
        Find<QRadioButton>(d, 1199)->setChecked(true);
    });
    addPulse->click();
    addPulse->click();
    EXPECT_EQ(ui.messages, (std::vector<unsigned>{297}));  // the length is checked before the name
    ASSERT_EQ(a->events.size(), 1u);
    EXPECT_EQ(std::tie(a->events[0][0].type, a->events[0][0].peakLength, a->events[0][0].peakUnit),
              std::make_tuple(3, 3, 1));
    ASSERT_TRUE(dlg.Select(a, 0));
    EXPECT_FALSE(Find<QPushButton>(dlg, 1340)->isEnabled());  // nothing hangs under a pulse

    // An input event on the other device fires the pulse, once however often it is added.
    b->events.push_back({CEventRecord{}});
    b->events[0][0].name = "Motion";
    b->events[0][0].type = 0;
    {
        COutputMapDlg out(map);
        auto* events = Find<QTreeWidget>(out, 1214);
        auto* pulses = Find<QTreeWidget>(out, 1283);
        ASSERT_EQ(events->topLevelItemCount(), 1);  // only devices with events other than pulses
        ASSERT_EQ(pulses->topLevelItemCount(), 1);
        events->setCurrentItem(events->topLevelItem(0)->child(0));
        EXPECT_FALSE(Find<QPushButton>(out, 1215)->isEnabled());
        pulses->setCurrentItem(pulses->topLevelItem(0)->child(0));
        EXPECT_TRUE(Find<QLabel>(out, 1218)->text().contains("Siren"));
        Find<QPushButton>(out, 1215)->click();
        Find<QPushButton>(out, 1215)->click();
        EXPECT_EQ(b->events[0][0].outputs, (std::vector<std::string>{"Siren"}));
        StewardDialog::SaveShot(&out, "output_map_186");
    }
    // An entry that names the pulse in Windows-1252 (written on Windows) is the same output: the
    // recorder would pulse a second entry of the same letters twice.
    {
        const std::string stored = a->events[0][0].name;
        a->events[0][0].name = "Sir\xc3\xa8ne";
        b->events[0][0].outputs = {"Sir\xe8ne"};
        COutputMapDlg out(map);
        Find<QTreeWidget>(out, 1214)->setCurrentItem(Find<QTreeWidget>(out, 1214)->topLevelItem(0)->child(0));
        Find<QTreeWidget>(out, 1283)->setCurrentItem(Find<QTreeWidget>(out, 1283)->topLevelItem(0)->child(0));
        Find<QPushButton>(out, 1215)->click();
        EXPECT_EQ(b->events[0][0].outputs, (std::vector<std::string>{"Sir\xe8ne"}));
        a->events[0][0].name = stored;
        b->events[0][0].outputs = {stored};
    }
    // Renaming the pulse renames it where it is fired; deleting it removes it there.
    ASSERT_TRUE(dlg.Select(a, 0));
    ui.Then([](QDialog& d) { SetName(d, "Horn"); });
    Find<QPushButton>(dlg, 1341)->click();
    EXPECT_EQ(b->events[0][0].outputs, (std::vector<std::string>{"Horn"}));
    ASSERT_TRUE(dlg.Select(a, 0));
    Find<QPushButton>(dlg, 1280)->click();
    EXPECT_TRUE(b->events[0][0].outputs.empty());
}

TEST_F(EventsDialogTest, ReceiverPortsAreRangeCheckedAndCopiedBackOnlyOnOk) {
    UiScript ui;
    CEventsDlg dlg(map, ReceiverValues{1234, 21, 25, 10});
    struct Case {
        int alert, ftp, smtp, polling;
        unsigned message;
    } cases[] = {{0, 21, 25, 10, 61670}, {1234, 65536, 25, 10, 61670}, {1234, 21, -1, 10, 61670},
                 {1234, 21, 25, 0, 61671}, {4000, 2121, 2525, 1, 0}};
    // Each field carries its label from the language library.
    ui.ThenRaw([](QDialog& d) {
        const std::pair<int, const char*> labels[] = {
            {1016, "Alert socket port:"}, {1015, "FTP port:"}, {1197, "SMTP port:"}, {1014, "Polling frequency (seconds):"}};
        auto* form = d.findChild<QFormLayout*>();
        for (const auto& [id, text] : labels) {
            auto* label = form ? qobject_cast<QLabel*>(form->labelForField(Find<QSpinBox>(d, id))) : nullptr;
            EXPECT_EQ(label ? label->text().toStdString() : "(no label)", text) << id;
        }
        return int(QDialog::Rejected);
    });
    Find<QPushButton>(dlg, 1342)->click();
    for (const Case& c : cases) {
        ui.messages.clear();
        ui.Then([&](QDialog& d) {
            Find<QSpinBox>(d, 1016)->setValue(c.alert);
            Find<QSpinBox>(d, 1015)->setValue(c.ftp);
            Find<QSpinBox>(d, 1197)->setValue(c.smtp);
            Find<QSpinBox>(d, 1014)->setValue(c.polling);
        });
        Find<QPushButton>(dlg, 1342)->click();
        if (c.message) {
            EXPECT_EQ(ui.messages, (std::vector<unsigned>{c.message})) << c.alert << " " << c.ftp << " " << c.smtp;
            EXPECT_EQ(dlg.receivers, (ReceiverValues{1234, 21, 25, 10}));
        } else {
            EXPECT_TRUE(ui.messages.empty());
            EXPECT_EQ(dlg.receivers, (ReceiverValues{4000, 2121, 2525, 1}));
        }
    }
}

// The real driver against the device simulator.
class EventsOnDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ok());
        ASSERT_TRUE(driver.Loaded());
        device = AddDevice(map, "00408C000001", "Gate", &driver);
        device->IPAddress = "127.0.0.1";
        device->DefaultFtpPort = device->DefaultHttpPort = 0;
        device->FtpPort = sim.ftpPort();
        device->HttpPort = sim.httpPort();
        device->Password = "pass";
    }
    vg::test::DevSim sim;
    LibraryDriver driver{std::string(VIGIL_PROGRAM_DIR) + "/Devices/Kivo5810.dll"};
    CDeviceMap map;
    CDeviceRecord* device = nullptr;
};

TEST_F(EventsOnDeviceTest, ATestPulseOfThreeSecondsReachesTheDeviceAsThreeThousandMilliseconds) {
    UiScript ui;
    CEventsDlg dlg(map, ReceiverValues{});
    ASSERT_TRUE(dlg.Select(device));
    ui.ThenRaw([&](QDialog& d) {
        SetName(d, "Siren");
        Find<QSpinBox>(d, 1345)->setValue(3);
        Find<QRadioButton>(d, 1199)->setChecked(true);
        Find<QPushButton>(d, 1229)->click();
        // While the pulse is inside the driver the dialog does not go away (the driver and the
        // record it reads must outlive the call).
        d.setResult(-1);
        d.reject();
        EXPECT_EQ(d.result(), -1);
        // The pulse leaves from a worker thread; the dialog stays responsive meanwhile.
        std::string state;
        for (int i = 0; i < 200; ++i) {
            QCoreApplication::processEvents();
            state = sim.State();
            if (state.find("3000") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_NE(state.find("\"1:/3000\\\\\""), std::string::npos) << state;
        for (int i = 0; i < 500 && !Find<QPushButton>(d, 1229)->isEnabled(); ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        d.accept();
        return d.result();
    });
    Find<QPushButton>(dlg, 1343)->click();
    ASSERT_EQ(device->events.size(), 1u);
    EXPECT_EQ(device->events[0][0].name, "Siren");
}

TEST_F(EventsOnDeviceTest, ADeviceWithTheEventPairOffersItsEventsInTheEventList) {
    UiScript ui;
    CEventsDlg dlg(map, ReceiverValues{});
    ASSERT_TRUE(dlg.Select(device));
    ui.ThenRaw([&](QDialog& list) {
        auto* offered = Find<QListWidget>(list, 2237);
        EXPECT_EQ(offered->count(), 8);  // four inputs, two edges each
        offered->setCurrentRow(1);
        UiScript* script = &ui;
        // A name the recorder could not receive is refused where it is typed.
        script->Then([](QDialog& d) { SetName(d, "Tor; hinten"); });
        Find<QPushButton>(list, 2238)->click();
        EXPECT_EQ(script->messages, std::vector<unsigned>{5008});
        EXPECT_EQ(offered->count(), 8);
        // Typed with blanks at its ends: stored as the recorder matches it, without them.
        script->Then([](QDialog& d) {
            SetName(d, " Door  ");
            Find<QCheckBox>(d, 1144)->setChecked(true);
        });
        Find<QPushButton>(list, 2238)->click();
        EXPECT_EQ(offered->count(), 7);
        EXPECT_EQ(Find<QListWidget>(list, 2236)->count(), 1);
        StewardDialog::SaveShot(&list, "event_list_187");
        list.reject();
        return int(QDialog::Rejected);  // changes are kept whatever closes the list
    });
    Find<QPushButton>(dlg, 1340)->click();
    ASSERT_EQ(device->events.size(), 1u);
    const CEventRecord& e = device->events[0][0];
    EXPECT_EQ(std::tie(e.type, e.name, e.sendEmail), std::make_tuple(4, std::string("Door"), 1));
    EXPECT_NE(DisplayOf(e.device), "");
    EXPECT_NE(e.device.find("INPUT="), std::string::npos);
}

}  // namespace
}  // namespace steward::test
