// The device setup wizard, the pan/tilt/zoom port assignment and the password dialogs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/base/JpegImage.h"
#include "common/config/PasswordCipher.h"
#include "drivers/framework/tests/DevSim.h"
#include "steward/core/PasswordDlgs.h"
#include "steward/core/StewardStrings.h"
#include "steward/core/tests/StewardTestSupport.h"
#include "steward/main/MainDlg.h"
#include "steward/wizard/DeviceWizard.h"
#include "steward/wizard/PtzAssignDlg.h"

using namespace steward;
using vg::ui::Control;
namespace fs = std::filesystem;

namespace {

// The program folder gets the real video-server driver with its language library and
// "Devprobe.dll", as the build's program folder has them.
void AddRealDriver(stest::StewardFixture& fx) {
    // VIGIL_PROGRAM_DIR comes from the build, and the trailing slash lets the file names be
    // appended straight on. The driver goes in through AddDriver, while its two companion
    // libraries are plain copies into the fixture's program folder.
    const std::string bin = std::string(VIGIL_PROGRAM_DIR) + "/";
    fx.AddDriver(bin + "Devices/Kivo5810.dll");
    // overwrite_existing keeps copy_file from throwing when the program folder already holds one
    // of these files.
    for (const char* f : {"Kv5810l.dll", "Devprobe.dll"})
        fs::copy_file(bin + f, fx.ProgramFolder() + f, fs::copy_options::overwrite_existing);
}

// Fills the address page: the address and, when given, own ports through the ports dialog.
void FillAddress(vg::ui::ModalScript& script, QWizard& w, const QString& address, int http = 0, int ftp = 0) {
    // With http left at 0 the standard ports stay, ftp is ignored and no ports dialog is opened.
    Control<QLineEdit>(w, 1036)->setText(address);
    if (http == 0) return;
    // The handler for dialog "175" is queued on the script before the click on 1114 that opens it.
    // It selects 1117, types both port numbers into 1115 and 1116, and closes the dialog with
    // control 1.
    script.Then("175", [http, ftp](QDialog& d) {
        Control<QRadioButton>(d, 1117)->setChecked(true);
        Control<QLineEdit>(d, 1115)->setText(QString::number(http));
        Control<QLineEdit>(d, 1116)->setText(QString::number(ftp));
        vg::ui::ClickControl(d, 1);
    });
    vg::ui::ClickControl(w, 1114);
}

// QWizard::button needs the QWizard type, while the script hands each dialog over as a QDialog.
// The cast relies on the dialog being the wizard, as every "AddWiz" handler here assumes.
QAbstractButton* WizardButton(QDialog& d, QWizard::WizardButton b) { return static_cast<QWizard&>(d).button(b); }

// fx is declared before folder, so it is constructed first and ProgramFolder() is valid when
// folder is initialised.
class Wizard : public ::testing::Test {
protected:
    stest::StewardFixture fx{{}};
    std::string folder = fx.ProgramFolder();
};

}  // namespace

// Runs the whole path: the wizard adds a simulated device, the main dialog saves it, and the
// recorder started on the same folder writes pictures for its first camera.
TEST_F(Wizard, AddsASimulatedDeviceWithFourSnapshotsAndTheRecorderRecordsIt) {
    AddRealDriver(fx);
    // The identifier looked up later, "00408CABCDEF", is this --mac value without colons. The
    // simulator also takes the password typed on page 176.
    vg::test::DevSim sim({"--profile", "5810", "--mac", "00:40:8C:AB:CD:EF", "--password", "secret", "--fps", "5"});
    ASSERT_TRUE(sim.ok());
    CMainDlg main(folder, nullptr, nullptr);
    ASSERT_TRUE(main.OnInitDialog());
    {
        // The block ends the script before the tree and the device record are inspected. The
        // script's shot folder receives the SaveShot pictures.
        vg::ui::ModalScript script(stest::ShotFolder());
        script.Then("AddWiz", [&](QDialog& d) {
            auto& w = static_cast<QWizard&>(d);
            // The wizard can reach the simulator only on its own ports, so FillAddress opens the
            // ports dialog with them.
            FillAddress(script, w, "127.0.0.1", sim.httpPort(), sim.ftpPort());
            vg::ui::SaveShot(w, stest::ShotFolder(), "179_address");
            WizardButton(d, QWizard::NextButton)->click();
            ASSERT_EQ(w.currentPage()->objectName(), "176");
            EXPECT_EQ(Control<QComboBox>(w, 1112)->itemText(0), "Automatic");
            Control<QLineEdit>(w, 1018)->setText("secret");
            vg::ui::SaveShot(w, stest::ShotFolder(), "176_identification");
            WizardButton(d, QWizard::NextButton)->click();  // identifies and fetches on a worker
            // An ASSERT inside the handler returns only from the lambda. The problem still shows
            // in the checks after the click at 152.
            ASSERT_EQ(w.currentPage()->objectName(), "178");
            // Finish stays disabled until a label is typed on page "178".
            EXPECT_FALSE(WizardButton(d, QWizard::FinishButton)->isEnabled());
            Control<QLineEdit>(w, 1111)->setText("Lobby");
            vg::ui::SaveShot(w, stest::ShotFolder(), "178_labels");
            WizardButton(d, QWizard::FinishButton)->click();
        });
        vg::ui::ClickControl(main, btn::kWizard);
        // Problems()[0] is streamed only when the expectation fails, that is when the list is not
        // empty, so the index is in range.
        EXPECT_TRUE(script.Problems().empty()) << script.Problems()[0];
    }
    EXPECT_TRUE(fx.messages.Ids().empty());
    QTreeWidgetItem* item = main.Tree()->topLevelItem(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(0), "Lobby (127.0.0.1)");
    EXPECT_EQ(item->childCount(), 4);
    auto* record = main.Document().devices.Lookup("00408CABCDEF");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetHttpPort(), sim.httpPort());
    EXPECT_EQ(record->cameras[3].Label, "Camera 4");
    EXPECT_EQ(record->cameras[0].MotionSensitivity, 640);
    for (int n = 1; n <= 4; ++n) {
        vg::JpegImage image;
        // Each camera's snapshot is named identifier_n.jpg for n from 1 to 4. A non-zero
        // DecodeFile result means the picture decoded.
        EXPECT_NE(image.DecodeFile(folder + "00408CABCDEF_" + std::to_string(n) + ".jpg"), 0) << n;
        EXPECT_GT(image.GetWidth(), 0);
    }
    // What the layout and schedule dialogs would add: the first camera in the first cell,
    // recording the whole week.
    main.Document().settings.cells[0] = {"00408CABCDEF", 0};
    // One record-schedule entry starting at slot 0 and spanning kWeekSlots covers the whole week.
    record->cameras[0].schedules[vg::config::kRecordSchedule].emplace_back(0, vg::config::kWeekSlots);
    main.OnCancel();
    // Closing the main dialog leaves Vigilor2.ini with a section named after the identifier.
    ASSERT_NE(stest::ReadFile(folder + "Vigilor2.ini").find("[00408CABCDEF]"), std::string::npos);

    // The recorder started on that program folder records the device Steward added.
    const std::string bin = std::string(VIGIL_PROGRAM_DIR) + "/";
    fs::copy_file(bin + "Virered", folder + "Virered");
    // owner_all gives the owner execute permission on the copy, which execl needs.
    fs::permissions(folder + "Virered", fs::perms::owner_all);
    fs::copy_file(bin + "Dozadeda.dll", folder + "Dozadeda.dll");
    const std::string log = fx.Home() + "/recorder.messages";
    // The child sets the message log and its environment, then replaces itself with the recorder.
    // If execl returns, _exit(127) ends the child without running the parent's exit handlers or
    // test code.
    pid_t pid = fork();
    if (pid == 0) {
        ::setenv("VG_MESSAGE_LOG", log.c_str(), 1);
        ::setenv("VIRERED_DPI", "96", 1);
        const std::string exe = folder + "Virered";
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Camera 1's pictures go to a folder named identifier_1.
    const std::string pictures = folder + "00408CABCDEF_1";
    bool recorded = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 100 ms for up to 60 seconds until any non-empty .pic file appears.
    while (!recorded && std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        // The error_code overloads make a folder the recorder has not created yet yield no entries
        // instead of throwing.
        for (const auto& e : fs::directory_iterator(pictures, ec))
            if (e.path().extension() == ".pic" && fs::file_size(e.path(), ec) > 0) recorded = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // SIGTERM first, then up to 400 × 50 ms = 20 s for the recorder to exit.
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 400 && waitpid(pid, &status, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // WNOHANG returns 0 only while the child still runs, and then it is killed and reaped with a
    // blocking wait. If the loop already reaped it, this call returns -1, so no kill is sent.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // On failure the recorder's message log is printed for diagnosis.
    EXPECT_TRUE(recorded) << stest::ReadFile(log);
}

// A wrong password makes identification fail both in automatic mode and with a model chosen. Each
// attempt shows its own message and leaves the wizard on page "176".
TEST_F(Wizard, IdentificationFailuresShowTheirMessagesAndStayOnThePage) {
    AddRealDriver(fx);
    vg::test::DevSim sim({"--profile", "5810", "--password", "secret", "--no-ftp"});
    ASSERT_TRUE(sim.ok());
    CMainDlg main(folder, nullptr, nullptr);
    ASSERT_TRUE(main.OnInitDialog());
    vg::ui::ModalScript script;
    script.Then("AddWiz", [&](QDialog& d) {
        auto& w = static_cast<QWizard&>(d);
        // The simulator runs with --no-ftp, so port 21 here only fills the ports dialog.
        FillAddress(script, w, "127.0.0.1", sim.httpPort(), 21);
        WizardButton(d, QWizard::NextButton)->click();
        Control<QLineEdit>(w, 1018)->setText("wrong");
        // Index 0 of 1112 is "Automatic", and index 1 is the first model offered.
        for (int type : {0, 1}) {  // automatic, then the model chosen
            Control<QComboBox>(w, 1112)->setCurrentIndex(type);
            WizardButton(d, QWizard::NextButton)->click();
            EXPECT_EQ(w.currentPage()->objectName(), "176");
        }
        d.reject();
    });
    vg::ui::ClickControl(main, btn::kWizard);
    // The messages arrive in attempt order: automatic first, then the chosen model.
    EXPECT_EQ(fx.messages.Ids(), (std::vector<unsigned>{str::kAutoIdentifyFailed, str::kModelIdentifyFailed}));
    EXPECT_TRUE(main.Document().devices.IsEmpty());
    EXPECT_TRUE(script.Problems().empty());
    main.OnCancel();
}

TEST_F(Wizard, AChosenModelWhoseCamerasCannotBeOpenedShows262) {
    fx.AddDriver(std::string(STEWARD_FAKE_DRIVERS) + "A_Four.dll");
    // This fake driver's cameras cannot be opened, so choosing it keeps the wizard on "176".
    fx.AddDriver(std::string(STEWARD_FAKE_DRIVERS) + "B_Ptz.dll");  // no OpenConnection
    CMainDlg main(folder, nullptr, nullptr);
    ASSERT_TRUE(main.OnInitDialog());
    vg::ui::ModalScript script;
    script.Then("AddWiz", [&](QDialog& d) {
        auto& w = static_cast<QWizard&>(d);
        FillAddress(script, w, "10.0.0.7");
        WizardButton(d, QWizard::NextButton)->click();
        auto* type = Control<QComboBox>(w, 1112);
        type->setCurrentIndex(type->findText("Fake PTZ"));
        WizardButton(d, QWizard::NextButton)->click();
        EXPECT_EQ(w.currentPage()->objectName(), "176");
        type->setCurrentIndex(type->findText("FAKE FOUR"));
        WizardButton(d, QWizard::NextButton)->click();
        EXPECT_EQ(w.currentPage()->objectName(), "178");
        d.reject();  // cancel keeps only the snapshot files
    });
    vg::ui::ClickControl(main, btn::kWizard);
    // Only the PTZ attempt produces a message. The four-camera model moves on to "178" silently.
    EXPECT_EQ(fx.messages.Ids(), std::vector<unsigned>{str::kSnapshotFailed});
    EXPECT_TRUE(main.Document().devices.IsEmpty());
    // The four snapshots, named after the fake model's identifier, stay on disk after cancelling.
    for (int n = 1; n <= 4; ++n) EXPECT_TRUE(fs::exists(folder + "00408C000001_" + std::to_string(n) + ".jpg")) << n;
    main.OnCancel();
}

TEST_F(Wizard, ADeviceReportingAConfiguredIdentifierReplacesItOnlyWhenTheAdministratorAgrees) {
    // No keeps the configured device, and Yes lets the new one take its place.
    const struct {
        vg::MessageAnswer answer;
        bool replaced;
    } cases[] = {{vg::MessageAnswer::No, false}, {vg::MessageAnswer::Yes, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replaced ? "replaced" : "kept");
        // A fresh fixture and folder per case shadows the member fx, so messages and configuration
        // do not carry over between cases.
        stest::StewardFixture fx;
        const std::string folder = fx.ProgramFolder();
        // The fake model always reports "00408C000001", as two devices with one default address would.
        stest::WriteConfiguration(folder, {{"00408C000001", "Front door", "10.0.0.5"}});
        // This marker content shows at 315 whether the wizard overwrote the old snapshot.
        stest::WriteFile(folder + "00408C000001_1.jpg", "the configured device's snapshot");
        // Presets the answer to the duplicate-identifier question that the identification step
        // asks.
        fx.messages.AnswerFor(str::kDuplicateIdentifier, c.answer);
        CMainDlg main(folder, nullptr, nullptr);
        ASSERT_TRUE(main.OnInitDialog());
        // The configured camera records and mails by its week schedules.
        auto& old = *main.Document().devices.Lookup("00408C000001");
        old.cameras[0].schedules[vg::config::kRecordSchedule] = {{100, 200}};
        old.cameras[0].schedules[vg::config::kEmailSchedule] = {{0, 2016}};
        // A copy of both schedules, compared with the surviving record at 313.
        const auto schedules = old.cameras[0].schedules;
        vg::ui::ModalScript script(stest::ShotFolder());
        script.Then("AddWiz", [&](QDialog& d) {
            auto& w = static_cast<QWizard&>(d);
            FillAddress(script, w, "10.0.0.7");
            WizardButton(d, QWizard::NextButton)->click();
            auto* type = Control<QComboBox>(w, 1112);
            type->setCurrentIndex(type->findText("FAKE FOUR"));
            WizardButton(d, QWizard::NextButton)->click();
            // After No, identification is refused and the wizard stays on "176", so it is
            // cancelled.
            if (!c.replaced) {
                EXPECT_EQ(w.currentPage()->objectName(), "176");
                d.reject();
                return;
            }
            ASSERT_EQ(w.currentPage()->objectName(), "178");
            // The device it replaces gives up its label.
            Control<QLineEdit>(w, 1111)->setText("Front door");
            // Finish is enabled even though "Front door" is the configured device's label.
            EXPECT_TRUE(WizardButton(d, QWizard::FinishButton)->isEnabled());
            WizardButton(d, QWizard::FinishButton)->click();
        });
        vg::ui::ClickControl(main, btn::kWizard);
        EXPECT_TRUE(script.Problems().empty());
        // Exactly one message is shown in either case: the question itself.
        ASSERT_EQ(fx.messages.Entries().size(), 1u);
        EXPECT_EQ(fx.messages.Entries()[0].id, str::kDuplicateIdentifier);
        // The question names the configured device by label, address and identifier.
        EXPECT_NE(fx.messages.Entries()[0].text.find("\"Front door\" (10.0.0.5, 00408C000001)"), std::string::npos);
        ASSERT_EQ(main.Document().devices.GetCount(), 1);
        const auto* record = main.Document().devices.Lookup("00408C000001");
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->IPAddress, c.replaced ? "10.0.0.7" : "10.0.0.5");
        // The kept record keeps its one event, while the replacement starts with none.
        EXPECT_EQ(record->events.size(), c.replaced ? 0u : 1u);
        // The schedules belong to the identifier's camera and stay with the device in its place.
        EXPECT_TRUE(record->cameras[0].schedules == schedules);
        EXPECT_NE(fx.messages.Entries()[0].text.find("schedules"), std::string::npos) << "the question says what stays";
        // The snapshot file is overwritten only when the device is replaced.
        EXPECT_EQ(stest::ReadFile(folder + "00408C000001_1.jpg") == "the configured device's snapshot", !c.replaced);
        main.OnCancel();
    }
}

TEST_F(Wizard, AddressPageRefusesAnAddressAndPortAlreadyConfigured) {
    fx.AddDriver(std::string(STEWARD_FAKE_DRIVERS) + "A_Four.dll");
    CMainDlg main(folder, nullptr, nullptr);
    ASSERT_TRUE(main.OnInitDialog());
    CDeviceSetupInfo info;
    info.IPAddress = "10.0.0.5";
    info.identifier = "00408C000001";
    info.Label = "Yard";
    main.Document().devices.SetAt(NewDeviceRecord(info, {}, main.Document().drivers.GetAt(0), folder));
    const struct {
        const char* address;
        int http, ftp;  // 0: standard ports
        bool next;
    } cases[] = {
        {"10.0.0.5", 0, 0, false},     {"10.0.0.5", 8080, 2121, true}, {"10.0.0.5", 80, 2121, false},
        {"10.0.0.5", 8080, 21, false}, {"10.0.0.6", 0, 0, true},       {"10.0.0", 0, 0, false},
        {"10.0.0.256", 0, 0, false},
    };
    for (const auto& c : cases) {
        // A new wizard per case, so no field carries over.
        CAddWiz wizard(info, main.Document(), &main);
        wizard.show();
        vg::ui::ModalScript script;
        FillAddress(script, wizard, c.address, c.http, c.ftp);
        auto* page = wizard.findChild<CAddP1*>();
        EXPECT_EQ(page->isComplete(), c.next) << c.address << " " << c.http << " " << c.ftp;
        // Label 1118 shows only for refusals of the configured address. Malformed addresses are
        // refused without it.
        const bool duplicate = !c.next && std::string(c.address) == "10.0.0.5";
        EXPECT_EQ(Control<QLabel>(wizard, 1118)->isVisible(), duplicate) << c.address;
    }
    // This computer: 127.0.0.1, the ports button disabled and its message when asked anyway.
    CAddWiz wizard(info, main.Document(), &main);
    wizard.show();
    Control<QCheckBox>(wizard, 1220)->setChecked(true);
    EXPECT_EQ(Control<QLineEdit>(wizard, 1036)->text(), "127.0.0.1");
    EXPECT_FALSE(Control<QPushButton>(wizard, 1114)->isEnabled());
    // The button is disabled, so OnPorts is called directly. The result is the message about
    // standard ports.
    wizard.findChild<CAddP1*>()->OnPorts();
    EXPECT_EQ(fx.messages.Ids(), std::vector<unsigned>{str::kThisComputerStandardPorts});
    main.OnCancel();
}

TEST_F(Wizard, LabelsPageGivesAPtzCameraItsPortsAndRefusesUsedLabels) {
    fx.AddDriver(std::string(STEWARD_FAKE_DRIVERS) + "A_Four.dll");
    fx.AddDriver(std::string(STEWARD_FAKE_DRIVERS) + "B_Ptz.dll");
    CMainDlg main(folder, nullptr, nullptr);
    ASSERT_TRUE(main.OnInitDialog());
    CDeviceSetupInfo existing;
    existing.identifier = "00408C000001";
    existing.Label = "Yard";
    // The configured label "Yard" is what the label cases below collide with.
    main.Document().devices.SetAt(NewDeviceRecord(existing, {}, main.Document().drivers.GetAt(0), folder));

    CDeviceSetupInfo info;
    info.type = "fake ptz";  // the type text matches only without regard to case
    CAddWiz wizard(info, main.Document(), &main);
    CAddP4* page = wizard.LabelsPage();
    // initializePage is called directly, without showing the wizard or passing through the earlier
    // pages.
    page->initializePage();
    EXPECT_FALSE(Control<QPushButton>(*page, 1120)->isEnabled());
    // The PTZ type gives even the last camera slot driver 1 and the first camera address 1, and
    // button 1120 stays disabled.
    EXPECT_EQ(page->Assignment().PtzDriver[9], 1);
    EXPECT_EQ(page->Assignment().PtzAddress[0], 1);
    auto* label = Control<QLineEdit>(*page, 1111);
    const struct {
        const char* text;
        bool complete;
    } cases[] = {{"", false}, {"yard", false}, {"Gate", true}};
    for (const auto& c : cases) {
        label->setText(c.text);
        EXPECT_EQ(page->isComplete(), c.complete) << c.text;
    }
    label->setText("Gate \"2\"");
    // A double quote passes the completeness check but not validatePage, which refuses it with
    // kUnstorableText.
    EXPECT_FALSE(page->validatePage());
    EXPECT_EQ(fx.messages.Ids(), std::vector<unsigned>{str::kUnstorableText});
    main.OnCancel();
}

TEST_F(Wizard, PtzPortAssignmentFollowsThePortRules) {
    fx.AddDriver(std::string(STEWARD_OWN_FAKE_DRIVERS) + "Ptz_Two.dll");
    vg::config::CDeviceDriverList drivers;
    // LoadAll returns the number of drivers loaded, here the one fake driver.
    ASSERT_EQ(drivers.LoadAll(folder), 1);
    PtzAssignment in;
    in.Com1Driver = 1;
    in.Com2Driver = 1;
    for (int i = 0; i < 4; ++i) in.labels[static_cast<size_t>(i)] = "Cam " + std::to_string(i + 1);
    // PtzDriver holds each camera's port number, 0 for none. Here camera 1 is on port 1, camera 2
    // on port 2 (so row 1 reads "Port 2") and camera 3 has none (so row 2 shows "-"). PtzAddress
    // holds the matching bus addresses.
    in.PtzDriver = {1, 2, 0, 1};
    in.PtzAddress = {3, 4, 0, 5};

    CPtzAssignDlg dlg("Yard", drivers.GetAt(0), 4, in);
    dlg.show();
    vg::ui::SaveShot(dlg, stest::ShotFolder(), "133_ptz_ports");
    EXPECT_EQ(dlg.windowTitle(), "Pan/tilt/zoom ports of Yard");
    auto* list = Control<QTreeWidget>(dlg, 1082);
    EXPECT_EQ(list->topLevelItem(1)->text(2), "Port 2");
    EXPECT_EQ(list->topLevelItem(2)->text(3), "-");
    EXPECT_TRUE(Control<QCheckBox>(dlg, 1356)->isChecked());
    // 1248 stays disabled until a row is selected.
    EXPECT_FALSE(Control<QLineEdit>(dlg, 1248)->isEnabled());

    // Camera 3 gets a head on port 2 with address 7.
    list->setCurrentItem(list->topLevelItem(2));
    // Index 1 of 1066 gives camera 3 a head. Its port list 1355 then offers both ports, since both
    // have a type, and index 1 is the second port.
    Control<QComboBox>(dlg, 1066)->setCurrentIndex(1);
    EXPECT_EQ(Control<QComboBox>(dlg, 1355)->count(), 2);
    Control<QComboBox>(dlg, 1355)->setCurrentIndex(1);
    Control<QLineEdit>(dlg, 1325)->setText("7");
    // OnApply writes the edits into the selected row, giving "Port 2" and address "7".
    EXPECT_TRUE(dlg.OnApply());
    EXPECT_EQ(list->topLevelItem(2)->text(2), "Port 2");
    EXPECT_EQ(list->topLevelItem(2)->text(3), "7");
    // A label another camera has (in any case) is refused.
    Control<QLineEdit>(dlg, 1248)->setText("CAM 1");
    EXPECT_FALSE(dlg.OnApply());
    EXPECT_EQ(fx.messages.Ids(), std::vector<unsigned>{str::kDuplicatePtzCameraLabel});
    Control<QLineEdit>(dlg, 1248)->setText("Gate");

    // The second port's type back to none takes the port from its cameras only; OK applies the
    // selected camera's edits, whose port list now offers the first port alone.
    Control<QComboBox>(dlg, 1326)->setCurrentIndex(0);
    EXPECT_EQ(list->topLevelItem(1)->text(2), "-");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "Port 1");
    EXPECT_TRUE(vg::ui::ClickControl(dlg, 1));
    const PtzAssignment& out = dlg.Values();
    EXPECT_EQ(out.PtzDriver, (std::array<int, 10>{1, 0, 1, 1}));
    EXPECT_EQ(out.PtzAddress[2], 7);
    EXPECT_EQ(out.Com1Driver, 1);
    EXPECT_EQ(out.Com2Driver, 0);
    EXPECT_EQ(out.labels[2], "Gate");

    // Clearing 1356 takes every camera's port.
    CPtzAssignDlg again("Yard", drivers.GetAt(0), 4, in);
    Control<QCheckBox>(again, 1356)->setChecked(false);
    EXPECT_FALSE(Control<QComboBox>(again, 1324)->isEnabled());
    EXPECT_TRUE(vg::ui::ClickControl(again, 1));
    EXPECT_EQ(again.Values().PtzDriver, (std::array<int, 10>{}));

    // A driver without head types leaves everything disabled; OK gives both port types 0.
    CPtzAssignDlg none("Yard", nullptr, 4, in);
    EXPECT_FALSE(Control<QCheckBox>(none, 1356)->isEnabled());
    EXPECT_FALSE(Control<QComboBox>(none, 1324)->isEnabled());
    EXPECT_TRUE(vg::ui::ClickControl(none, 1));
    EXPECT_EQ(none.Values().Com1Driver, 0);
    EXPECT_EQ(none.Values().Com2Driver, 0);
}

TEST(Passwords, PromptAndChangeInPlainAndCipherMode) {
    stest::StewardFixture fx{{}};
    // The prompt runs in cipher mode with the default key. Correct() reports whether the typed
    // text matched the stored value.
    auto prompt = [](const std::string& stored, const char* typed) {
        CAdminPasswordDlg dlg("Administrator password", "Password:", stored, true, vg::config::kDefaultCipherKey);
        Control<QLineEdit>(dlg, 1029)->setText(typed);
        vg::ui::ClickControl(dlg, 1);
        return dlg.Correct();
    };
    // An empty stored value accepts only an empty entry.
    EXPECT_TRUE(prompt("", ""));
    EXPECT_FALSE(prompt("", "x"));
    EXPECT_TRUE(prompt(vg::config::EncipherPassword("secret"), "secret"));
    EXPECT_FALSE(prompt(vg::config::EncipherPassword("secret"), "Secret"));
    // Matching is done on the text, not the bytes. A value stored in the single-byte form matches
    // the same word typed as UTF-8.
    EXPECT_TRUE(prompt(vg::config::EncipherPassword("P\xE4ss"), "P\xC3\xA4ss"));  // "Päss" set on Windows

    const struct {
        bool cipher;
        std::string stored;
        const char *old, *new1, *new2;
        std::vector<unsigned> messages;
        std::string result;
    } cases[] = {
        {true, "", "", "", "", {}, vg::config::EncipherPassword("")},
        {true, vg::config::EncipherPassword("a"), "b", "c", "c", {str::kOldPasswordWrong}, ""},
        {true, vg::config::EncipherPassword("a"), "a", "c", "d", {str::kNewPasswordsDiffer}, ""},
        {true, vg::config::EncipherPassword("P\xE4ss"), "P\xC3\xA4ss", "c", "c", {}, vg::config::EncipherPassword("c")},
        {false, "root", "root", "new pw", "new pw", {}, "new pw"},
        {false, "root", "root", "new\"pw", "new\"pw", {str::kUnstorableText}, ""},
    };
    // A refused change shows its message, keeps the dialog visible and gives an empty Result. An
    // accepted change closes the dialog and yields the enciphered new password in cipher mode, or
    // the plain text otherwise.
    for (const auto& c : cases) {
        fx.messages.Clear();
        CChangePasswordDlg dlg(c.stored, c.cipher, vg::config::kDefaultCipherKey);
        dlg.show();
        Control<QLineEdit>(dlg, 1027)->setText(c.old);
        Control<QLineEdit>(dlg, 1029)->setText(c.new1);
        Control<QLineEdit>(dlg, 1028)->setText(c.new2);
        vg::ui::ClickControl(dlg, 1);
        EXPECT_EQ(fx.messages.Ids(), c.messages) << c.new1;
        EXPECT_EQ(dlg.isVisible(), !c.messages.empty());
        EXPECT_EQ(dlg.Result(), c.result);
    }
    // The recorder's check of its start password accepts what the change dialog stored.
    {
        // Never shown, and the old-password field is left empty, which matches the empty stored
        // value.
        CChangePasswordDlg dlg("", true, vg::config::kDefaultCipherKey);
        Control<QLineEdit>(dlg, 1029)->setText("open sesame");
        Control<QLineEdit>(dlg, 1028)->setText("open sesame");
        vg::ui::ClickControl(dlg, 1);
        // What the dialog stored in cipher mode matches only the exact password it was given.
        EXPECT_TRUE(vg::config::PasswordMatches(dlg.Result(), "open sesame", true));
        EXPECT_FALSE(vg::config::PasswordMatches(dlg.Result(), "open", true));
    }
    // An empty password changed to an empty one in cipher mode is stored enciphered, and the
    // prompt then accepts an empty entry.
    EXPECT_FALSE(vg::config::EncipherPassword("").empty());
    EXPECT_TRUE(prompt(vg::config::EncipherPassword(""), ""));
}
