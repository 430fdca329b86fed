// The pan/tilt/zoom settings dialog against the simulator's camera with a head, offscreen by
// control id: direction buttons reach the device, pacing of quick clicks, the preset slots, and
// the switch between this program's presets and the device's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <thread>
#include <memory>

#include "common/ui/ModalDialogs.h"
#include "steward/camera/LiveView.h"
#include "steward/camera/tests/CameraTestSupport.h"
#include "steward/core/DialogSupport.h"
#include "steward/core/tests/StewardTestSupport.h"
#include "steward/device/tests/DeviceTestSupport.h"
#include "steward/ptz/PtzSettingsDlg.h"

namespace steward {
namespace {

using test::WaitFor;

// The camera's head on the first serial port, as a head type that takes absolute positions:
// the dialog keeps its own presets and the direction buttons move the camera.
constexpr int kAbsoluteHead = 12;

class PtzTest : public ::testing::Test {
protected:
    void SetUp() override {
        stest::App();
        ASSERT_TRUE(cam.ok());
        cam.record->Com1Driver = kAbsoluteHead;
        cam.record->cameras[0].PtzDriver = 1;
        cam.record->clock = [this] { return now.load(); };
        ASSERT_TRUE(cam.record->IsAbsolutePtz(0));
    }
    // Requests of ptz.cgi whose query holds what (e.g. "move=up&").
    int Sent(const std::string& what) const {
        int n = 0;
        for (const auto& line : cam.sim->LogLines("GET /kivo-cgi/com/ptz.cgi"))
            n += (line + "&").find(what) != std::string::npos;
        return n;
    }
    std::string Position() const { return cam.sim->Control("/devsim/ptz?camera=1"); }
    std::vector<std::string> Lines(QListWidget* list) const {
        std::vector<std::string> lines;
        for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
        return lines;
    }
    bool Enabled(QWidget& dlg, int id) const { return vg::ui::Control<QWidget>(dlg, id)->isEnabled(); }

    stest::StewardFixture fixture;
    test::SimCamera cam{"5340", 12};
    std::atomic<std::time_t> now{1000};
};

TEST_F(PtzTest, DirectionButtonsReachTheDeviceAndQuickClicksArePaced) {
    cam.record->cameras[0].presets.presets = {{"Door", 10, 20, 30, false}, {"Gate", 0, 0, 0, false}, {"Yard", 5, 5, 5, false}};
    CPtzSettingsDlg dlg(*cam.record, 0);
    // The busy window stands until the device's first answers are in.
    auto busy = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "183" && w->isVisible()) return w;
        return static_cast<QWidget*>(nullptr);
    };
    ASSERT_TRUE(busy());
    vg::ui::SaveShot(*busy(), stest::ShotFolder(), "ptz_busy_183");
    dlg.show();
    ASSERT_FALSE(dlg.AbsoluteMode());  // the camera reports its position
    // Opening moves the camera home (code 7) and keeps this program's presets.
    ASSERT_TRUE(WaitFor([&] { return Sent("move=home&") == 1; }));
    ASSERT_TRUE(WaitFor([&] { return dlg.Ready(); }));
    EXPECT_FALSE(busy());
    auto* box = vg::ui::Control<QCheckBox>(dlg, 1237);
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(box->isEnabled());

    // Every direction and zoom button, each 2 s after the last, reaches the device with its
    // code; the simulator's head follows.
    const struct {
        int id;
        const char* sent;
        const char* position;
    } buttons[] = {
        {1123, "move=up&", R"({"pan": 0, "tilt": 10, "zoom": 0})"},
        {1127, "move=right&", R"({"pan": 10, "tilt": 10, "zoom": 0})"},
        {1131, "move=downright&", R"({"pan": 20, "tilt": 0, "zoom": 0})"},
        {1125, "move=left&", R"({"pan": 10, "tilt": 0, "zoom": 0})"},
        {1122, "move=upleft&", R"({"pan": 0, "tilt": 10, "zoom": 0})"},
        {1124, "move=upright&", R"({"pan": 10, "tilt": 20, "zoom": 0})"},
        {1128, "move=downleft&", R"({"pan": 0, "tilt": 10, "zoom": 0})"},
        {1130, "move=down&", R"({"pan": 0, "tilt": 0, "zoom": 0})"},
        {1132, "rzoom=2500&", R"({"pan": 0, "tilt": 0, "zoom": 2500})"},
        {1133, "rzoom=-2500&", R"({"pan": 0, "tilt": 0, "zoom": 0})"},
        {1127, "move=right&", R"({"pan": 10, "tilt": 0, "zoom": 0})"},
        {1126, "move=home&", R"({"pan": 0, "tilt": 0, "zoom": 0})"},
    };
    for (const auto& b : buttons) {
        now += 2;
        const int before = Sent(b.sent);
        ASSERT_TRUE(vg::ui::ClickControl(dlg, b.id)) << b.id;
        ASSERT_TRUE(WaitFor([&] { return Sent(b.sent) == before + 1; })) << b.id;
        EXPECT_EQ(Position(), b.position) << b.id;
    }

    // Two clicks within one second: the device record drops the second; 2 s later one goes.
    now += 10;
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1123));
    ASSERT_TRUE(WaitFor([&] { return Sent("move=up&") == 2; }));
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1130));
    ASSERT_TRUE(dlg.Live().CommandWorker().WaitIdle(20000));
    EXPECT_EQ(Sent("move=down&"), 1);
    now += 2;
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1130));
    ASSERT_TRUE(WaitFor([&] { return Sent("move=down&") == 2; }));
    EXPECT_EQ(Position(), R"({"pan": 0, "tilt": 0, "zoom": 0})");

    // Three stored presets, 22 fillers, the last labelled E5.
    auto* list = vg::ui::Control<QListWidget>(dlg, 1129);
    ASSERT_EQ(list->count(), 25);
    EXPECT_EQ(list->item(0)->text().toStdString(), "A1. Door");
    EXPECT_EQ(list->item(2)->text().toStdString(), "A3. Yard");
    EXPECT_EQ(list->item(3)->text().toStdString(), "A4. " + CPtzSettingsDlg::FillerName());
    EXPECT_EQ(list->item(24)->text().toStdString(), "E5. " + CPtzSettingsDlg::FillerName());
    // Up on the first and down on the last slot do nothing; down on the first exchanges.
    const auto lines = Lines(list);
    list->setCurrentRow(0);
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1134));
    EXPECT_EQ(list->currentRow(), 0);
    list->setCurrentRow(24);
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1135));
    EXPECT_EQ(list->currentRow(), 24);
    EXPECT_EQ(Lines(list), lines);
    list->setCurrentRow(0);
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1135));
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(list->item(0)->text().toStdString(), "A1. Gate");
    EXPECT_EQ(list->item(1)->text().toStdString(), "A2. Door");
    // Clear slot 2 (Door): it takes the empty name.
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1147));
    EXPECT_EQ(list->item(1)->text().toStdString(), "A2. " + Text(105).toStdString());
    // Store into the emptied slot: a name is asked until it is neither blank, nor in use, nor
    // one the settings file cannot carry; then the store is confirmed.
    fixture.messages.Clear();
    vg::ui::ModalScript names(stest::ShotFolder());
    auto answer = [](std::vector<QString> typed) {
        return [typed](QDialog& d) {
            EXPECT_EQ(vg::ui::Control<QLineEdit>(d, 1141)->text(), Text(105));  // the slot's name
            for (const QString& text : typed) {
                vg::ui::Control<QLineEdit>(d, 1141)->setText(text);
                EXPECT_TRUE(vg::ui::ClickControl(d, 1));
            }
        };
    };
    names.Then("181", answer({"  ", "Yard"})).Then("181", answer({"Po\"rch", "Porch"}));
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1144));
    EXPECT_TRUE(names.Done());
    EXPECT_TRUE(names.Problems().empty());
    EXPECT_EQ(fixture.messages.Ids(), (std::vector<unsigned>{298, 287, 5001, 235}));
    ASSERT_TRUE(WaitFor([&] { return list->item(1)->text() == "A2. Porch"; }));
    // A filler slot is as empty as a cleared one: Store asks for a name (neither unused name is
    // taken), and the slot takes where the camera is at that moment, read back from the device.
    now += 2;
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1127));
    ASSERT_TRUE(WaitFor([&] { return Sent("move=right&") == 3; }));
    int pan = 0, tilt = 0, zoom = 0;
    ASSERT_TRUE(cam.record->GetPtzPosition(0, pan, tilt, zoom));
    ASSERT_NE(pan, 0);
    fixture.messages.Clear();
    list->setCurrentRow(4);
    // One name dialog per try: each unused name is refused with 288 and asked again.
    for (const QString& typed : {ToQ(CPtzSettingsDlg::FillerName()), Text(105), QString("Shed")})
        names.Then("181", [typed](QDialog& d) {
            EXPECT_EQ(vg::ui::Control<QLineEdit>(d, 1141)->text().toStdString(), CPtzSettingsDlg::FillerName());
            vg::ui::Control<QLineEdit>(d, 1141)->setText(typed);
            EXPECT_TRUE(vg::ui::ClickControl(d, 1));
        });
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1144));
    EXPECT_TRUE(names.Done());
    EXPECT_EQ(fixture.messages.Ids(), (std::vector<unsigned>{288, 288, 235}));
    ASSERT_TRUE(WaitFor([&] { return dlg.Working().GetAt(4).pan == pan; }));
    EXPECT_EQ(list->item(4)->text().toStdString(), "A5. Shed");
    // Go to and rename do nothing with a filler slot, as with a cleared one.
    fixture.messages.Clear();
    list->setCurrentRow(5);
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1142));
    EXPECT_EQ(fixture.messages.Ids(), std::vector<unsigned>{289});
    // A click on the pan indicator, three quarters along, sends pan 90 with the tilt and zoom
    // the device has.
    now += 2;
    auto* panIndicator = vg::ui::Control<QWidget>(dlg, 5424);
    test::Click(*panIndicator, QPoint(panIndicator->width() * 3 / 4, panIndicator->height() / 2));
    ASSERT_TRUE(WaitFor([&] { return Sent("pan=") == 1; }));
    ASSERT_TRUE(cam.record->GetPtzPosition(0, pan, tilt, zoom));
    EXPECT_NEAR(pan, 90, 2);
    EXPECT_EQ(dlg.Pan(), 90);
    vg::ui::SaveShot(dlg, stest::ShotFolder(), "ptz_settings_180_own_presets");
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1222));  // preset on event
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    EXPECT_FALSE(dlg.Live().ImageWorker().IsRunning());
    const auto& stored = cam.record->cameras[0].presets;
    EXPECT_EQ(stored.option, 2);
    ASSERT_EQ(stored.GetCount(), 25);
    EXPECT_EQ(stored.GetAt(0).name, "Gate");
    EXPECT_EQ(stored.GetAt(1).name, "Porch");
    EXPECT_EQ(stored.GetAt(4).pan, dlg.Working().GetAt(4).pan);
    EXPECT_EQ(stored.GetAt(4).name, "Shed");
}

TEST_F(PtzTest, DevicePresetsBoxSwitchesBetweenTheTwoListsAndSaysWhenTheDeviceIsSilent) {
    // The device has "Door" and "Gate" on camera 1; this program keeps Door, Porch and Yard
    // with a patrol over all three.
    auto& own = cam.record->cameras[0].presets;
    own.presets = {{"Door", 10, 20, 30, false}, {"Porch", 1, 2, 3, false}, {"Yard", 5, 5, 5, false}};
    for (const char* name : {"Door", "Porch", "Yard"}) own.patrol.AddPosition(name);
    const auto ownPatrol = own.patrol.positions;
    auto& messages = fixture.messages;
    CPtzSettingsDlg dlg(*cam.record, 0);
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return dlg.Ready(); }));
    auto* box = vg::ui::Control<QCheckBox>(dlg, 1237);
    auto* list = vg::ui::Control<QListWidget>(dlg, 1129);
    const auto ownLines = Lines(list);
    ASSERT_EQ(ownLines[1], "A2. Porch");
    const std::vector<int> moving = {1122, 1123, 1124, 1125, 1126, 1127, 1128, 1130, 1131, 1132, 1133,
                                     5424, 5425, 5426, 1144, 1142, 1147};

    // Cancel: the box goes off again, the list stays; the option chosen went into the record.
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1223));  // patrol
    messages.AnswerFor(295, vg::MessageAnswer::Cancel);
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1237));
    EXPECT_EQ(messages.Ids(), std::vector<unsigned>{295});
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(Lines(list), ownLines);
    EXPECT_EQ(own.option, 1);
    EXPECT_TRUE(Enabled(dlg, 1123));

    // OK: the device's presets replace the list, the patrol keeps only the names the device
    // has, and every control that moves the camera or edits a slot goes off.
    messages.AnswerFor(295, vg::MessageAnswer::Ok);
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1237));
    ASSERT_TRUE(WaitFor([&] { return box->isEnabled(); }));
    EXPECT_TRUE(box->isChecked());
    ASSERT_EQ(list->count(), 25);
    const auto deviceLines = Lines(list);
    EXPECT_EQ(deviceLines[0], "A1. Door");
    EXPECT_EQ(deviceLines[1], "A2. Gate");
    EXPECT_EQ(deviceLines[2], "A3. " + CPtzSettingsDlg::FillerName());
    EXPECT_EQ(dlg.Working().patrol.positions, std::vector<std::string>{"Door"});
    EXPECT_TRUE(dlg.Working().GetAt(0).deviceDefined);
    for (int id : moving) EXPECT_FALSE(Enabled(dlg, id)) << id;
    EXPECT_TRUE(Enabled(dlg, 1134));
    EXPECT_TRUE(Enabled(dlg, 1135));
    // Going to a device preset sends its name; the simulated head goes there.
    list->setCurrentRow(0);
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1141));
    ASSERT_TRUE(WaitFor([&] { return Sent("gotoserverpresetname=Door&") == 1; }));
    EXPECT_EQ(Position(), R"({"pan": -30, "tilt": 5, "zoom": 0})");
    ASSERT_TRUE(WaitFor([&] { return dlg.Live().HasFrame(); }));
    vg::ui::SaveShot(dlg, stest::ShotFolder(), "ptz_settings_180_device_presets");

    // Off again: this program's list and patrol come back, every control with them.
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1237));
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(Lines(list), ownLines);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(dlg.Working().patrol.positions, ownPatrol);
    for (int id : moving) EXPECT_TRUE(Enabled(dlg, id)) << id;
    // The device's list went into the record as on OK before it was switched off.
    EXPECT_EQ(own.GetAt(0).name, "Door");
    EXPECT_TRUE(own.GetAt(0).deviceDefined);

    // A device that does not answer: a message, the box off, this program's list in place.
    cam.sim->Fault("auth401", "1");
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1237));
    ASSERT_TRUE(WaitFor([&] { return box->isEnabled(); }));
    cam.sim->Fault("auth401", "");
    EXPECT_EQ(messages.Ids(), (std::vector<unsigned>{295, 295, 295, CPtzSettingsDlg::kNoDevicePresets}));
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(Lines(list), ownLines);
    EXPECT_TRUE(Enabled(dlg, 1144));

    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    EXPECT_EQ(own.option, 1);
    EXPECT_EQ(own.GetAt(1).name, "Porch");
    EXPECT_EQ(own.patrol.positions, ownPatrol);
}

TEST_F(PtzTest, HeadWithoutAbsolutePositionsShowsTheDevicePresetsOnly) {
    cam.record->cameras[0].PtzDriver = 0;  // no head of its own: only the device's presets
    auto& own = cam.record->cameras[0].presets;
    own.presets = {{"Door", 10, 20, 30, false}, {"Porch", 1, 2, 3, false}};
    own.patrol.positions = {"Porch", "Door", "Porch"};
    // Events assigned to a preset the device has outlive the replacement of the list.
    own.presets[0].events = {"Door contact"};
    own.presets[1].events = {"Porch light"};
    CPtzSettingsDlg dlg(*cam.record, 0);
    auto* box = vg::ui::Control<QCheckBox>(dlg, 1237);
    // From the start, before the device has answered: the box is on and cannot be changed,
    // nothing moves the camera but the presets.
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(Enabled(dlg, 1123));
    EXPECT_FALSE(Enabled(dlg, 1144));
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return dlg.Ready(); }));
    auto* list = vg::ui::Control<QListWidget>(dlg, 1129);
    ASSERT_EQ(list->count(), 25);
    EXPECT_EQ(list->item(0)->text().toStdString(), "A1. Door");
    EXPECT_EQ(list->item(1)->text().toStdString(), "A2. Gate");
    EXPECT_EQ(dlg.Working().patrol.positions, std::vector<std::string>{"Door"});
    EXPECT_FALSE(box->isEnabled());
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    EXPECT_TRUE(own.GetAt(1).deviceDefined);
    EXPECT_EQ(own.patrol.positions, std::vector<std::string>{"Door"});
    EXPECT_EQ(own.GetAt(0).events, std::vector<std::string>{"Door contact"});
    EXPECT_FALSE(own.IsEventAssigned("Porch light"));  // its preset went with the device's list
}

TEST_F(PtzTest, DevicePresetNamesOf255LettersCrossWholeInEveryScript) {
    // The device holds a preset of 255 letters in each script (255 to 1020 bytes); each comes
    // back whole, so the event assigned to it stays, and going to it reaches the device by name.
    // A fifth preset of 256 letters, between them in the device's order, does not fit a name and
    // is left out whole: its first 255 letters would name a preset the device does not have.
    const char* letters[] = {"a", "\u03a9", "\u65e5", "\U0001F6A8"};
    cam.sim->Control("/devsim/preset?clear=1");
    cam.record->cameras[0].PtzDriver = 0;  // the device's presets only
    auto& own = cam.record->cameras[0].presets;
    own.presets.clear();
    auto addToDevice = [&](int number, const std::string& name, int pan) {
        const std::string encoded = QUrl::toPercentEncoding(QString::fromStdString(name)).toStdString();
        cam.sim->Control("/devsim/preset?num=" + std::to_string(number) + "&camera=1&name=" + encoded +
                         "&pan=" + std::to_string(pan) + "&tilt=0&zoom=0");
    };
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        std::string name;
        for (int k = 0; k < 255; ++k) name += letters[i];
        names.push_back(name);
        addToDevice(2 * i + 1, name, 10 * (i + 1));
        own.presets.emplace_back(name, 0, 0, 0, true);
        own.presets.back().events = {"Alarm " + std::to_string(i + 1)};
    }
    std::string cut;
    for (int k = 0; k < 255; ++k) cut += "\u0416";
    addToDevice(4, cut + "\u0416", 99);
    // Nor does a name with a zero byte in it: the caller would read only the letters before it.
    addToDevice(6, std::string("Gate\0Yard", 9), 77);
    CPtzSettingsDlg dlg(*cam.record, 0);
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return dlg.Ready(); }));
    auto* list = vg::ui::Control<QListWidget>(dlg, 1129);
    for (const std::string& line : Lines(list)) {
        EXPECT_EQ(line.find(cut), std::string::npos);
        EXPECT_EQ(line.find("Gate"), std::string::npos);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list->item(i)->text().toStdString(), CPtzSettingsDlg::SlotLabel(i) + names[size_t(i)]) << letters[i];
        list->setCurrentRow(i);
        ASSERT_TRUE(vg::ui::ClickControl(dlg, 1141));
        const std::string there = "{\"pan\": " + std::to_string(10 * (i + 1)) + ", \"tilt\": 0, \"zoom\": 0}";
        EXPECT_TRUE(WaitFor([&] { return Position() == there; })) << letters[i] << " " << Position();
        now += 2;  // past the spacing of device commands
    }
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(own.GetAt(i).name, names[size_t(i)]) << letters[i];
        EXPECT_EQ(own.GetAt(i).events, std::vector<std::string>{"Alarm " + std::to_string(i + 1)}) << letters[i];
    }
    EXPECT_FALSE(own.ContainsName(cut));
}

// A head type that takes a while to reach the device (it may restart it), and the driver's
// position and preset questions, which note whether it had arrived when they were asked.
std::atomic<bool> headTypeSent{false};
std::atomic<int> askedTooEarly{0}, asked{0};
PfnGetPTZPos realPosition = nullptr;
PfnQueryPresetPositions realPresets = nullptr;
void SlowSetPanTiltDriver(const char*, const char*, const char*, const int*, const int*, const int*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    headTypeSent = true;
}
void NoteQuestion() {
    ++asked;
    if (!headTypeSent) ++askedTooEarly;
}
int NotedPosition(const char* address, int camera, int type, int* pan, int* tilt, int* zoom) {
    NoteQuestion();
    return realPosition(address, camera, type, pan, tilt, zoom);
}
int NotedPresets(const char* address, int camera, int maxCount, char* const* names) {
    NoteQuestion();
    return realPresets(address, camera, maxCount, names);
}

TEST_F(PtzTest, TheDeviceIsAskedOnlyOnceItHasTheHeadType) {
    cam.record->cameras[0].PtzDriver = 0;  // the device's presets are asked for on opening
    auto& fn = cam.drivers.FindByDeviceId(12)->fn;
    realPosition = fn.GetPTZPos;
    realPresets = fn.QueryPresetPositions;
    ASSERT_TRUE(realPosition && realPresets && fn.QueryPTZPos && fn.QueryPTZPos());
    fn.SetPanTiltDriver = SlowSetPanTiltDriver;
    fn.GetPTZPos = NotedPosition;
    fn.QueryPresetPositions = NotedPresets;
    {
        CPtzSettingsDlg dlg(*cam.record, 0);
        dlg.show();
        ASSERT_TRUE(WaitFor([&] { return dlg.Ready(); }));
        EXPECT_TRUE(headTypeSent);
        EXPECT_GE(asked.load(), 2);
        EXPECT_EQ(askedTooEarly.load(), 0);
        EXPECT_EQ(vg::ui::Control<QListWidget>(dlg, 1129)->item(1)->text().toStdString(), "A2. Gate");
        ASSERT_TRUE(vg::ui::ClickControl(dlg, 2));
    }
    // Cancelled before the head type is in: the dialog goes without asking the device.
    headTypeSent = false;
    asked = 0;
    {
        CPtzSettingsDlg dlg(*cam.record, 0);
        dlg.show();
        ASSERT_TRUE(vg::ui::ClickControl(dlg, 2));
    }
    EXPECT_EQ(asked.load(), 0);
}

int SlowPosition(const char* address, int camera, int type, int* pan, int* tilt, int* zoom) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return realPosition(address, camera, type, pan, tilt, zoom);
}

// A preset name written on Windows (Windows-1252 "\xFC" for "\xC3\xBC") is shown by its letters:
// the same letters typed for another slot, stored or renamed, are a name in use; the name itself
// confirmed as shown stays as it was read.
TEST_F(PtzTest, ANameTypedAsAStoredWindows1252NameShowsIsInUse) {
    cam.record->cameras[0].presets.presets = {{"T\xfcr", 10, 20, 30, false}, {"Gate", 0, 0, 0, false}};
    CPtzSettingsDlg dlg(*cam.record, 0);
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return dlg.Ready(); }));
    auto* list = vg::ui::Control<QListWidget>(dlg, 1129);
    EXPECT_EQ(list->item(0)->text(), QString::fromUtf8("A1. T\xc3\xbcr"));
    auto type = [](const char* text) {
        return [text](QDialog& d) {
            vg::ui::Control<QLineEdit>(d, 1141)->setText(QString::fromUtf8(text));
            EXPECT_TRUE(vg::ui::ClickControl(d, 1));
        };
    };
    vg::ui::ModalScript names(stest::ShotFolder());
    fixture.messages.Clear();
    list->setCurrentRow(2);  // a filler slot
    names.Then("181", type("T\xc3\xbcr")).Then("181", type("Porch"));
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1144));
    EXPECT_EQ(fixture.messages.Ids(), (std::vector<unsigned>{287, 235}));
    fixture.messages.Clear();
    list->setCurrentRow(1);
    names.Then("181", type("T\xc3\xbcr")).Then("181", type("Yard"));
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1142));
    EXPECT_EQ(fixture.messages.Ids(), std::vector<unsigned>{287});
    fixture.messages.Clear();
    list->setCurrentRow(0);
    names.Then("181", type("T\xc3\xbcr"));
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1142));
    EXPECT_TRUE(fixture.messages.Ids().empty());
    EXPECT_TRUE(names.Done());
    EXPECT_TRUE(names.Problems().empty());
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    const auto& stored = cam.record->cameras[0].presets;
    ASSERT_GE(stored.GetCount(), 3);
    EXPECT_EQ(stored.GetAt(0).name, "T\xfcr");
    EXPECT_EQ(stored.GetAt(1).name, "Yard");
    EXPECT_EQ(stored.GetAt(2).name, "Porch");
}

TEST_F(PtzTest, AStoreConfirmedJustBeforeOkIsKept) {
    // The device is slow to say where the camera is: OK comes before its answer.
    cam.record->cameras[0].presets.presets = {{"Door", 10, 20, 30, false}};
    auto& fn = cam.drivers.FindByDeviceId(12)->fn;
    realPosition = fn.GetPTZPos;
    fn.GetPTZPos = SlowPosition;
    CPtzSettingsDlg dlg(*cam.record, 0);
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return dlg.Ready(); }));
    vg::ui::Control<QListWidget>(dlg, 1129)->setCurrentRow(0);
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1147));
    vg::ui::ModalScript names(stest::ShotFolder());
    names.Then("181", [](QDialog& d) {
        vg::ui::Control<QLineEdit>(d, 1141)->setText("Porch");
        EXPECT_TRUE(vg::ui::ClickControl(d, 1));
    });
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1144));
    EXPECT_EQ(fixture.messages.Ids(), std::vector<unsigned>{235});
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    const auto& stored = cam.record->cameras[0].presets;
    ASSERT_GE(stored.GetCount(), 1);
    EXPECT_EQ(stored.GetAt(0).name, "Porch");
    EXPECT_EQ((std::array<int, 3>{stored.GetAt(0).pan, stored.GetAt(0).tilt, stored.GetAt(0).zoom}),
              (std::array<int, 3>{dlg.Pan(), dlg.Tilt(), dlg.Zoom()}));
}

TEST_F(PtzTest, LatePositionAnswersNeitherUndoALaterClickNorMoveAStoredSlot) {
    // A store and a click on the pan indicator each read where the camera is; the device answers
    // both only after a second click. That click's position stands, and the slot keeps where
    // the camera was when it was stored.
    cam.record->cameras[0].presets.presets = {{"Door", 10, 20, 30, false}};
    CPtzSettingsDlg dlg(*cam.record, 0);
    dlg.show();
    ASSERT_TRUE(WaitFor([&] { return dlg.Ready(); }));
    now += 2;
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1127));  // right
    ASSERT_TRUE(WaitFor([&] { return Sent("move=right&") == 1; }));
    int pan = 0, tilt = 0, zoom = 0;
    ASSERT_TRUE(cam.record->GetPtzPosition(0, pan, tilt, zoom));
    ASSERT_NE(pan, 90);

    cam.sim->Fault("position_delay", "0.8");
    auto* panIndicator = vg::ui::Control<QWidget>(dlg, 5424);
    auto clickAt = [&](int quarters) {
        const int asked = Sent("query=position&");
        test::Click(*panIndicator, QPoint(panIndicator->width() * quarters / 4, panIndicator->height() / 2));
        return WaitFor([&] { return Sent("query=position&") > asked; });
    };
    fixture.messages.AnswerFor(235, vg::MessageAnswer::Yes);
    vg::ui::Control<QListWidget>(dlg, 1129)->setCurrentRow(0);
    const int asked = Sent("query=position&");
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1144));  // store
    ASSERT_TRUE(WaitFor([&] { return Sent("query=position&") > asked; }));
    ASSERT_TRUE(clickAt(1));  // pan -90, answered late
    cam.sim->Fault("position_delay", "");
    now += 2;
    ASSERT_TRUE(clickAt(3));  // pan 90, answered at once
    ASSERT_TRUE(WaitFor([&] { return Sent("pan=") == 1; }));
    // The late answers have come back once the slot holds where the camera was at the store.
    const auto late = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    WaitFor([&] { return std::chrono::steady_clock::now() > late; });
    ASSERT_TRUE(WaitFor([&] { return dlg.Working().GetAt(0).pan == pan; }));
    EXPECT_EQ(dlg.Working().GetAt(0).name, "Door");
    EXPECT_EQ(dlg.Pan(), 90);
    EXPECT_EQ(Sent("pan="), 1);
    ASSERT_TRUE(cam.record->GetPtzPosition(0, pan, tilt, zoom));
    EXPECT_NEAR(pan, 90, 2);
}

TEST_F(PtzTest, DialogClosedWhileTheDeviceIsAskedForItsPresets) {
    // A slow device: the dialog goes before the answer. The question ends before the dialog's
    // destructor returns, and its answer reaches nothing.
    auto dlg = std::make_unique<CPtzSettingsDlg>(*cam.record, 0);
    dlg->show();
    ASSERT_TRUE(WaitFor([&] { return dlg->Ready(); }));
    cam.sim->Fault("param_delay", "1");
    ASSERT_TRUE(vg::ui::ClickControl(*dlg, 1237));
    ASSERT_TRUE(vg::ui::ClickControl(*dlg, 2));
    dlg.reset();
    EXPECT_EQ(cam.sim->LogLines("GET /kivo-cgi/admin/getparam.cgi?root.PresetPos").size(), 1u);
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.messages.Ids(), std::vector<unsigned>{295});
    EXPECT_EQ(cam.record->cameras[0].presets.GetCount(), 25);
    EXPECT_FALSE(cam.record->cameras[0].presets.GetAt(0).deviceDefined);
}

TEST(PtzSettings, SlotLabelsAndIndicatorValues) {
    EXPECT_EQ(CPtzSettingsDlg::SlotLabel(0), "A1. ");
    EXPECT_EQ(CPtzSettingsDlg::SlotLabel(24), "E5. ");
    EXPECT_EQ(CPtzSettingsDlg::SlotLabel(25), "");
    EXPECT_EQ(CPtzSettingsDlg::SlotLabel(-1), "");
    EXPECT_EQ(CPtzPosIndicator::ValueAt(0, 100, 0, 200, 20), 0);
    EXPECT_EQ(CPtzPosIndicator::ValueAt(0, 199, 0, 200, 20), 178);
    EXPECT_EQ(CPtzPosIndicator::ValueAt(1, 0, 0, 20, 120), 180);
    EXPECT_EQ(CPtzSettingsDlg::Clamp(181, -180, 180), 180);
    EXPECT_EQ(CPtzSettingsDlg::Clamp(1050, 0, 999), 999);
}

TEST(PtzSettings, AbsoluteModeButtonsStayInsideTheRanges) {
    auto button = [](int id) {
        for (const auto& d : CPtzSettingsDlg::Directions())
            if (d.id == id) return d;
        ADD_FAILURE() << id;
        return CPtzSettingsDlg::Directions()[0];
    };
    const struct {
        int id;
        std::array<int, 3> from, to;
    } cases[] = {
        {1124, {175, 178, 0}, {180, 180, 0}},      // up right at the corner
        {1128, {-175, -178, 5}, {-180, -180, 5}},  // down left at the other
        {1132, {0, 0, 950}, {0, 0, 999}},          // zoom in near the end
        {1133, {0, 0, 50}, {0, 0, 0}},             // zoom out near the start
        {1126, {90, -45, 500}, {0, 0, 0}},         // home
        {1123, {10, 20, 30}, {10, 30, 30}},        // up
        {1125, {10, 20, 30}, {0, 20, 30}},         // left
        {1131, {10, 20, 30}, {20, 10, 30}},        // down right
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPtzSettingsDlg::Moved(button(c.id), c.from[0], c.from[1], c.from[2]), c.to) << c.id;
}

}  // namespace
}  // namespace steward
