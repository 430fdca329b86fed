/*
 * Builds and round-trips the configuration fixtures shared by the configuration tests. TempFolder
 * gives each test a fresh folder under the system temporary directory and deletes it, contents and
 * all, when it goes out of scope. ReadFile, WriteFile and Golden move whole files as bytes for
 * comparisons against golden files. FakeDrivers owns four driver fact objects keyed by model
 * number, and BuildSmall and BuildFull attach them to devices while filling a Configuration.
 * SaveAll writes every configuration file of a Configuration into a folder and LoadAll reads them
 * back, so a test can build, save, load and compare.
 */
#include "TestConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/config/CameraFiles.h"
#include "common/config/EventsFile.h"

namespace vg::config::test {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vgconfig-XXXXXX").string();
    // mkdtemp needs a writable buffer ending in six X letters, which it replaces in place with a
    // unique name while creating the folder; path_ is therefore built from pattern after the call.
    char* made = mkdtemp(pattern.data());
    // A null result records a test failure, but construction goes on and path_ is left on the
    // unreplaced pattern.
    EXPECT_NE(made, nullptr);
    // The trailing slash lets File and callers such as SaveAll append bare file names.
    path_ = pattern + "/";
}

TempFolder::~TempFolder() {
    // The error_code overload keeps remove_all from throwing inside a destructor; a folder that
    // cannot be removed is left behind silently.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps bytes as stored, so comparisons with golden files see the exact line
    // endings; a file that cannot be opened inserts nothing and yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    // trunc replaces any earlier contents, so a file written twice holds only the last text.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string Golden(const std::string& set, const std::string& name) {
    // CONFIG_GOLDEN_DIR is joined with no separator, so it must end in one; Golden("full", "x")
    // reads CONFIG_GOLDEN_DIR + "full/x".
    return ReadFile(std::string(CONFIG_GOLDEN_DIR) + set + "/" + name);
}

// Models 6 and 11 report one camera, 12 reports one camera and a PTZ head, and 99 reports ten
// cameras; BuildSmall uses 11, and BuildFull uses 99, 12 and 6.
FakeDrivers::FakeDrivers() {
    drivers_[6] = std::make_unique<FakeFacts>(6, 1);
    drivers_[11] = std::make_unique<FakeFacts>(11, 1);
    drivers_[12] = std::make_unique<FakeFacts>(12, 1, true);
    drivers_[99] = std::make_unique<FakeFacts>(99, 10);
}

DriverLookup FakeDrivers::Lookup() const {
    // The lambda captures this, so the lookup stays valid only while this FakeDrivers lives; an
    // unknown id yields null through Get.
    return [this](int id) -> const DriverFacts* { return Get(id); };
}

const FakeFacts* FakeDrivers::Get(int id) const {
    auto it = drivers_.find(id);
    // The map keeps ownership and callers get a borrowed pointer, null for any model the
    // constructor did not add.
    return it == drivers_.end() ? nullptr : it->second.get();
}

namespace {

// The record borrows its driver from drivers, which must outlive it; an unknown model leaves
// driver null.
std::unique_ptr<CDeviceRecord> NewDevice(const FakeDrivers& drivers, const std::string& id, int model) {
    auto r = std::make_unique<CDeviceRecord>();
    r->identifier = id;
    r->driver = drivers.Get(model);
    return r;
}

CEventRecord Event(const std::string& name, int type, int input, int transition, int email, int sms) {
    CEventRecord e;
    e.name = name;
    e.type = type;
    e.input = input;
    e.transition = transition;
    e.sendEmail = email;
    e.sendSms = sms;
    return e;
}

CEventRecord TimeOut(const std::string& name, int unit, int value, std::vector<std::string> outputs) {
    CEventRecord e;
    e.name = name;
    // The type is fixed at 2 for every time-out; fields not set here keep the values of a default
    // CEventRecord.
    e.type = 2;
    e.timeOutUnit = unit;
    e.timeOutValue = value;
    e.outputs = std::move(outputs);
    return e;
}

}  // namespace

// Fills one device with one camera and one event; fields not set keep the defaults of MainSettings
// and CDeviceRecord.
void BuildSmall(const FakeDrivers& drivers, Configuration& c) {
    GeneralSettings& g = c.settings.general;
    g.EnableProtection = 1;
    g.LogPath = "/opt/vigilor/Log";
    g.LogDays = 5;
    g.ArchiveEnabled = 1;
    g.ArchiveHour = 12;
    g.ArchiveMinute = 30;
    g.ArchiveMaxAge = 7;
    g.AlertPort = 1234;
    g.FtpPort = 21;
    g.SMTPPort = 25;
    g.PollingFrequency = 10;
    g.SendEmailOnFailure = 1;
    g.SendSMSOnFailure = 1;
    // Aggregate initialisation fills the screen fields in declaration order, so reordering those
    // fields changes what is saved.
    c.settings.screen = {2, 0, 1, 0, 0};
    c.settings.adminPassword = "5f12fad58234d7503ddd8687eb19432f";

    auto r = NewDevice(drivers, "00408C1A2B3C", 11);
    r->Label = "Front door";
    r->IPAddress = "192.168.0.90";
    r->FtpPort = 2121;  // the standard port is in use: written as 21
    r->DefaultFtpPort = 1;
    r->HttpPort = 8080;
    r->Username = "root";
    r->Password = "pass word";
    r->AudioSupport = 5;  // any non-zero value is written as 1
    r->AudioAge = 2;
    r->AudioAgeType = 1;
    r->AudioPrebuffer = 5;
    CameraSettings& k = r->cameras[0];
    k.Label = "Entrance";
    k.Halfsize = 1;
    k.DatabasePath = "/var/lib/vigilor/db";
    k.ArchiveDb = 1;
    k.ArchiveDays = 14;
    k.DbPreSecs = 5;
    k.DbLimitType = 1;
    k.DbLimitCount = 100000;
    k.TimeLapseMode = 1;
    k.TimeLapse = 2;
    k.FPSMode = 2;
    k.FPS = 5;
    k.NoiseSensitivity = 20;
    k.MotionSensitivity = 150;
    k.ShowMotion = 1;
    k.MotionColor = 255;
    k.ShowRegions = 1;
    k.RegionColor = 65280;
    k.RegionColorIndex = 2;
    k.OutputsManual = {"Siren"};
    k.DBRepairStrategy = 1;
    k.grid.Fill(true);
    k.schedules[kRecordSchedule] = {{0, 2016}};
    // Each pushed element is built from a braced list of records, here only one.
    r->events.push_back({Event("Door opened", 0, 0, 0, 1, 0)});
    // SetAt takes ownership of the record, so r must not be used after the move.
    c.devices.SetAt(std::move(r));
    // A cell names a device by its identifier plus a camera index; cell 0 shows camera 0 of this
    // device.
    c.settings.cells[0] = {"00408C1A2B3C", 0};
}

void BuildFull(const FakeDrivers& drivers, Configuration& c) {
    GeneralSettings& g = c.settings.general;
    // Positional initialisation places the values in GeneralSettings field order, so adding or
    // reordering a field there shifts every later value here.
    g = GeneralSettings{1, 1, 0, 1, 0, 1, 0, "/var/log/vigilor", 30, 1, 1, 3, 15, 90, 4321, 2021, 2525, 15, 1, 0, 1};
    c.settings.screen = {3, 1, 2, 1, 1};
    c.settings.adminPassword = "";

    // Entered in this order, which the main file's list keeps; the map (and every other file)
    // orders them 000020, 000012, 000001.
    auto a = NewDevice(drivers, "00408C000001", 99);
    a->Label = "Warehouse";
    a->IPAddress = "10.0.0.5";
    a->FtpPort = 2121;
    a->HttpPort = 8080;
    a->IPIXEnabled = 1;
    a->Username = "root";
    a->Password = "s3cret!";
    a->Com1Driver = 3;
    a->Com2Driver = 4;
    a->AudioSupport = 1;
    a->AudioAge = 3;
    a->AudioAgeType = 2;
    a->AudioPrebuffer = 8;
    // All ten cameras of model 99 take their label, size flag and frame rate from the index:
    // camera 0 becomes "Cam 1" with Halfsize 1 and FPS 1, and camera 1 becomes "Cam 2" with
    // Halfsize 0 and FPS 2.
    for (int i = 0; i < 10; ++i) {
        CameraSettings& k = a->cameras[static_cast<size_t>(i)];
        k.Label = "Cam " + std::to_string(i + 1);
        k.Halfsize = (i + 1) % 2;
        k.DatabasePath = "/data/db";
        k.FPSMode = 1;
        k.FPS = i + 1;
        k.NoiseSensitivity = 10;
        k.MotionSensitivity = 100;
        k.grid.Fill(true);
    }
    a->cameras[0].PtzDriver = 1;
    a->cameras[0].PtzAddress = 3;
    a->cameras[0].EventNameStart = "Door opened";
    // The empty second output name stays an entry of the list.
    a->cameras[9].OutputsManual = {"Light", ""};
    a->cameras[1].OutputsMotion = {"Siren"};
    a->cameras[2].IPIXEnabled = 1;
    a->cameras[2].IPIXCx = 320;
    a->cameras[2].IPIXCy = 240;
    a->cameras[2].IPIXRx = 200;
    a->cameras[2].IPIXRy = 190;
    a->cameras[9].DBRepairStrategy = 2;
    MotionGrid& l = a->cameras[0].grid;  // an L: rows 0-1 over columns 0-3, row 2 over 0-7
    // Fill(false) clears the grid the loop turned on, so only the L cells remain set.
    l.Fill(false);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) l.Set(x, y, true);
    for (int x = 0; x < 8; ++x) l.Set(x, 2, true);
    MotionGrid& two = a->cameras[1].grid;  // two blocks in the same rows
    two.Fill(false);
    // Columns 0-1 and 5-6 are set in rows 0 and 1, leaving columns 2-4 clear between the blocks.
    for (int y = 0; y < 2; ++y) {
        two.Set(0, y, true);
        two.Set(1, y, true);
        two.Set(5, y, true);
        two.Set(6, y, true);
    }
    // Camera 2 ends up with no motion cell at all, while camera 3 keeps the loop's full grid
    // except one cell.
    a->cameras[2].grid.Fill(false);
    a->cameras[3].grid.Set(5, 5, false);  // a hole
    a->cameras[0].schedules[kRecordSchedule] = {{0, 2016}};
    // Only cameras 0 and 9 of this device are given schedules here.
    a->cameras[0].schedules[kEventSchedule] = {{100, 200}, {300, 400}};
    a->cameras[0].schedules[kEmailSchedule] = {{0, 288}};
    a->cameras[0].schedules[kSmsSchedule] = {{288, 576}};
    a->cameras[0].schedules[kSoundSchedule] = {{1000, 1010}};
    a->cameras[9].schedules[kRecordSchedule] = {{5, 6}};
    c.devices.SetAt(std::move(a));

    auto b = NewDevice(drivers, "00408C000012", 12);
    b->Label = "Yard PTZ";
    b->SetBuiltInHead();  // as set up when its model (a camera with its own head) was chosen
    b->IPAddress = "cam-yard.local";
    // With both default-port flags set, no FTP or HTTP port is assigned, and the address is a host
    // name.
    b->DefaultFtpPort = 1;
    b->DefaultHttpPort = 1;
    b->AudioAge = 60;
    b->AudioAgeType = 5;
    b->AudioPrebuffer = 5;
    CameraSettings& y = b->cameras[0];
    y.Label = "Yard";
    y.DatabasePath = "/data/yard";
    // Both frame-rate fields take -1, so negative values pass through save and load.
    y.FPSMode = -1;
    y.FPS = -1;
    y.EventNameStop = "Door closed";
    y.DBRepairStrategy = 1;
    // The event list is set on home before AddPreset is called with it.
    CPtzPreset home("Home", 0, 0, 0, false);
    home.events = {"Door opened"};
    y.presets.AddPreset(home);
    y.presets.AddPreset(CPtzPreset("Gate", 10, -20, 500, true));
    y.presets.option = 1;
    // The patrol refers to presets by name, and both names were added just above.
    y.presets.patrol.positions = {"Home", "Gate"};
    y.presets.patrol.TimeVal = 7;
    y.presets.patrol.MotionDisableVal = 2;
    y.presets.patrol.MotionOption = 4;
    y.presets.patrol.MotionFirstVal = 12;
    y.presets.patrol.MotionLastVal = 6;
    y.grid.Fill(true);
    y.schedules[kSoundSchedule] = {{0, 2016}};
    c.devices.SetAt(std::move(b));

    auto d = NewDevice(drivers, "00408C000020", 6);
    d->Label = "Office";
    d->IPAddress = "192.168.1.20";
    d->DefaultFtpPort = 1;
    d->DefaultHttpPort = 1;
    d->FtpPort = 21;
    d->HttpPort = 80;
    d->Username = "root";
    d->Password = "pw";
    d->cameras[0].Label = "Desk";
    d->cameras[0].DatabasePath = "/data/office";
    d->cameras[0].schedules[kEmailSchedule] = {{0, 100}};
    d->cameras[0].schedules[kSmsSchedule] = {{0, 100}};
    CEventRecord opened = Event("Door opened", 0, 0, 0, 1, 1);
    opened.outputs = {"Buzzer"};
    // The first group holds the door event followed by two time-outs: 30 in unit 0 driving the
    // buzzer output, and 5 in unit 1 with no output.
    d->events.push_back({opened, TimeOut("Door open 30s", 0, 30, {"Buzzer"}), TimeOut("Door open 5m", 1, 5, {})});
    CEventRecord closed = Event("Door closed", 0, 2, 1, 0, 0);
    closed.custom = "closed";
    d->events.push_back({closed});
    CEventRecord buzzer = Event("Buzzer", 3, 1, 0, 7, 0);  // a flag of 7 is written as 1
    buzzer.peakLength = 5;
    d->events.push_back({buzzer});
    CEventRecord motion = Event("Motion 1", 4, 0, 0, 1, 0);
    // The device field carries key=value pairs joined by semicolons as a single text.
    motion.device = "DISPLAY=Motion window;EVENTTYPE=2;INPUT=M1;TRIGGER=1";
    d->events.push_back({motion});
    c.devices.SetAt(std::move(d));

    // Cells 0 and 1 show cameras 0 and 9 of the ten-camera device; cells 4 and 15 each show camera
    // 0 of a one-camera device, and the cells between keep their defaults.
    c.settings.cells[0] = {"00408C000001", 0};
    c.settings.cells[1] = {"00408C000001", 9};
    c.settings.cells[4] = {"00408C000012", 0};
    c.settings.cells[15] = {"00408C000020", 0};
}

void SaveAll(const Configuration& c, const std::string& folder) {
    // One error text serves all four saves; each EXPECT prints it when its call returns false, and
    // later saves still run after one fails.
    std::string error;
    EXPECT_TRUE(SaveMainSettings(folder + kMainSettingsFile, c.settings, c.devices, nullptr, &error)) << error;
    EXPECT_TRUE(SaveScheduleFiles(folder, c.devices, &error)) << error;
    EXPECT_TRUE(SaveRegionsFile(folder + kRegionsFile, c.devices, &error)) << error;
    EXPECT_TRUE(SaveEventsFile(folder + kEventsFile, c.devices, &error)) << error;
}

void LoadAll(const FakeDrivers& drivers, const std::string& folder, Configuration& c) {
    // The main file is read first because it fills c.devices through the driver lookup, and the
    // schedule, region and events loaders then work on those devices.
    const LoadReport main = LoadMainSettings(folder + kMainSettingsFile, drivers.Lookup(),
                                             MainSettingsDefaults::Steward(folder), c.settings, c.devices, nullptr);
    // A file that was not read fails the test, and so does any warning on a file that was read.
    EXPECT_TRUE(main.fileRead);
    EXPECT_TRUE(main.warnings.empty());
    // These three loaders are checked for warnings only.
    EXPECT_TRUE(LoadScheduleFiles(folder, c.devices).warnings.empty());
    EXPECT_TRUE(LoadRegionsFile(folder + kRegionsFile, c.devices).warnings.empty());
    EXPECT_TRUE(LoadEventsFile(folder + kEventsFile, c.devices).warnings.empty());
}

}  // namespace vg::config::test
