// The files written for a small and a full configuration equal, byte for byte, the golden files
// written by hand from the format tables; reading them back gives every value again.
#include <gtest/gtest.h>

#include "TestConfig.h"
#include "common/config/CameraFiles.h"
#include "common/config/EventsFile.h"

namespace vg::config::test {
namespace {

const char* const kFiles[] = {"Vigilor2.ini", "Events.ini", "Regions.ini", "Record.sch",
                              "Event.sch",    "Email.sch",  "Sms.sch",     "Sound.sch"};

void ExpectGolden(const std::string& set, const std::string& folder) {
    for (const char* name : kFiles) {
        const std::string written = ReadFile(folder + name);
        const std::string golden = Golden(set, name);
        ASSERT_FALSE(set == "full" && golden.empty() && std::string(name) != "Event.sch") << "golden missing: " << name;
        if (written == golden) continue;
        // Point at the first differing line to make a failure readable.
        size_t at = 0;
        while (at < written.size() && at < golden.size() && written[at] == golden[at]) ++at;
        const size_t line = written.rfind('\n', at == 0 ? 0 : at - 1);
        const size_t from = line == std::string::npos ? 0 : line + 1;
        ADD_FAILURE() << set << "/" << name << " differs at byte " << at << ":\n  written: "
                      << written.substr(from, written.find('\n', from) - from) << "\n  golden:  "
                      << golden.substr(from, golden.find('\n', from) - from);
    }
}

// What the files cannot carry: effective ports, flags as 0/1, and the time-out entries' type,
// which the reader leaves as constructed.
void Normalize(Configuration& c) {
    for (CDeviceRecord* r : c.devices.Records()) {
        r->FtpPort = r->GetFtpPort();
        r->HttpPort = r->GetHttpPort();
        r->AudioSupport = r->AudioSupport ? 1 : 0;
        for (EventEntry& e : r->events) {
            e[0].sendEmail = e[0].sendEmail ? 1 : 0;
            e[0].sendSms = e[0].sendSms ? 1 : 0;
            for (size_t t = 1; t < e.size(); ++t) e[t].type = -1;
        }
    }
}

void ExpectSamePresets(const CPtzPresetList& a, const CPtzPresetList& b, const std::string& where) {
    ASSERT_EQ(a.presets.size(), b.presets.size()) << where;
    for (size_t i = 0; i < a.presets.size(); ++i) {
        const CPtzPreset &x = a.presets[i], &y = b.presets[i];
        EXPECT_EQ(x.name, y.name) << where;
        EXPECT_EQ(x.deviceDefined, y.deviceDefined) << where;
        EXPECT_EQ(std::tie(x.pan, x.tilt, x.zoom), std::tie(y.pan, y.tilt, y.zoom)) << where;
        EXPECT_EQ(x.events, y.events) << where;
    }
    EXPECT_EQ(a.option, b.option) << where;
    const CPtzPatrol &p = a.patrol, &q = b.patrol;
    EXPECT_EQ(p.positions, q.positions) << where;
    EXPECT_EQ(std::tie(p.TimeVal, p.MotionDisableVal, p.MotionOption, p.MotionFirstVal, p.MotionLastVal),
              std::tie(q.TimeVal, q.MotionDisableVal, q.MotionOption, q.MotionFirstVal, q.MotionLastVal))
        << where;
}

void ExpectSameCamera(const CameraSettings& a, const CameraSettings& b, const std::string& where) {
    EXPECT_EQ(a.Label, b.Label) << where;
    EXPECT_EQ(a.DatabasePath, b.DatabasePath) << where;
    EXPECT_EQ(a.EventNameStart, b.EventNameStart) << where;
    EXPECT_EQ(a.EventNameStop, b.EventNameStop) << where;
    const int ints[][2] = {
        {a.Halfsize, b.Halfsize}, {a.ArchiveDb, b.ArchiveDb}, {a.ArchiveDays, b.ArchiveDays},
        {a.DbSaveMode, b.DbSaveMode}, {a.DbPreSecs, b.DbPreSecs}, {a.DbLimitType, b.DbLimitType},
        {a.DbLimitCount, b.DbLimitCount}, {a.TimeLapseMode, b.TimeLapseMode}, {a.TimeLapse, b.TimeLapse},
        {a.FPSMode, b.FPSMode}, {a.FPS, b.FPS}, {a.TimeLapseMode2Enabled, b.TimeLapseMode2Enabled},
        {a.TimeLapseMode2, b.TimeLapseMode2}, {a.TimeLapse2, b.TimeLapse2}, {a.NoiseSensitivity, b.NoiseSensitivity},
        {a.MotionSensitivity, b.MotionSensitivity}, {a.ShowMotion, b.ShowMotion}, {a.MotionUpdate, b.MotionUpdate},
        {a.MotionColor, b.MotionColor}, {a.ShowRegions, b.ShowRegions}, {a.RegionColor, b.RegionColor},
        {a.RegionColorIndex, b.RegionColorIndex}, {a.PtzDriver, b.PtzDriver}, {a.PtzAddress, b.PtzAddress},
        {a.IPIXEnabled, b.IPIXEnabled}, {a.IPIXCx, b.IPIXCx}, {a.IPIXCy, b.IPIXCy}, {a.IPIXRx, b.IPIXRx},
        {a.IPIXRy, b.IPIXRy}, {a.DBRepairStrategy, b.DBRepairStrategy}};
    for (size_t i = 0; i < std::size(ints); ++i) EXPECT_EQ(ints[i][0], ints[i][1]) << where << " field " << i;
    EXPECT_EQ(a.OutputsManual, b.OutputsManual) << where;
    EXPECT_EQ(a.OutputsMotion, b.OutputsMotion) << where;
    EXPECT_TRUE(a.grid == b.grid) << where;
    EXPECT_EQ(a.schedules, b.schedules) << where;
    ExpectSamePresets(a.presets, b.presets, where);
}

void ExpectSame(const Configuration& a, const Configuration& b) {
    EXPECT_EQ(a.settings.general, b.settings.general);
    EXPECT_EQ(a.settings.screen, b.settings.screen);
    EXPECT_EQ(a.settings.cells, b.settings.cells);
    ASSERT_EQ(a.devices.GetCount(), b.devices.GetCount());
    for (const CDeviceRecord* ra : a.devices.Records()) {
        const CDeviceRecord* rb = b.devices.Lookup(ra->identifier);
        ASSERT_NE(rb, nullptr) << ra->identifier;
        const CDeviceRecord &x = *ra, &y = *rb;
        const std::string where = x.identifier;
        EXPECT_EQ(x.driver, y.driver) << where;
        EXPECT_EQ(std::tie(x.Label, x.IPAddress, x.Username, x.Password),
                  std::tie(y.Label, y.IPAddress, y.Username, y.Password))
            << where;
        EXPECT_EQ(std::tie(x.FtpPort, x.HttpPort, x.DefaultFtpPort, x.DefaultHttpPort, x.IPIXEnabled, x.Com1Driver,
                           x.Com2Driver, x.AudioSupport, x.AudioAge, x.AudioAgeType, x.AudioPrebuffer),
                  std::tie(y.FtpPort, y.HttpPort, y.DefaultFtpPort, y.DefaultHttpPort, y.IPIXEnabled, y.Com1Driver,
                           y.Com2Driver, y.AudioSupport, y.AudioAge, y.AudioAgeType, y.AudioPrebuffer))
            << where;
        EXPECT_EQ(x.events, y.events) << where;
        for (int i = 0; i < x.CameraCount(); ++i)
            ExpectSameCamera(x.cameras[static_cast<size_t>(i)], y.cameras[static_cast<size_t>(i)],
                             where + " camera " + std::to_string(i + 1));
    }
}

class ConfigGoldenFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(ConfigGoldenFiles, WrittenFilesEqualTheGoldenFilesAndReadBackEveryValue) {
    const std::string set = GetParam();
    FakeDrivers drivers;
    Configuration original;
    (set == "small" ? BuildSmall : BuildFull)(drivers, original);
    TempFolder folder;
    SaveAll(original, folder.Path());
    ExpectGolden(set, folder.Path());

    Configuration read;
    LoadAll(drivers, folder.Path(), read);
    Normalize(original);
    ExpectSame(original, read);

    if (set == "small") {
        // What was read writes the same files again.
        TempFolder again;
        SaveAll(read, again.Path());
        ExpectGolden(set, again.Path());
    } else {
        // The file lists the devices in the order they were entered, so the reader enters them
        // in that order again: the map orders them as before (two devices share a bucket), and
        // the list keeps its order.
        std::vector<std::string> ids, listed;
        for (const CDeviceRecord* r : read.devices.Records()) ids.push_back(r->identifier);
        EXPECT_EQ(ids, (std::vector<std::string>{"00408C000020", "00408C000012", "00408C000001"}));
        for (const CDeviceMap::Listed& d : read.devices.InListOrder()) listed.push_back(d.record->identifier);
        EXPECT_EQ(listed, (std::vector<std::string>{"00408C000001", "00408C000012", "00408C000020"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Configurations, ConfigGoldenFiles, ::testing::Values("small", "full"));

TEST(ConfigGoldenFiles, GoldenFilesReadBackLikeTheConfigurationTheyWereWrittenFor) {
    // The reader alone, on the hand-written files (no writer involved).
    FakeDrivers drivers;
    TempFolder folder;
    for (const char* name : kFiles) WriteFile(folder.File(name), Golden("full", name));
    Configuration expected, read;
    BuildFull(drivers, expected);
    Normalize(expected);
    LoadAll(drivers, folder.Path(), read);
    ExpectSame(expected, read);
    EXPECT_EQ(read.devices.Lookup("00408C000001")->cameras[9].OutputsManual,
              (std::vector<std::string>{"Light", ""}));

    // Every key is written, so a reader with the recorder's defaults sees the same values.
    Configuration recorder;
    LoadReport report;
    ReadMainSettings(ProfileFile::Parse(Golden("full", "Vigilor2.ini")), drivers.Lookup(),
                     MainSettingsDefaults::Recorder(), recorder.settings, recorder.devices, report);
    for (const CDeviceRecord* r : read.devices.Records()) {
        CDeviceRecord* other = recorder.devices.Lookup(r->identifier);
        ASSERT_NE(other, nullptr);
        // Only the main settings file was read here: take over what the other files hold.
        other->events = r->events;
        for (size_t i = 0; i < kMaxCameras; ++i) {
            other->cameras[i].grid = r->cameras[i].grid;
            other->cameras[i].schedules = r->cameras[i].schedules;
        }
    }
    ExpectSame(read, recorder);
}

// A file written by hand that lacks keys: Steward reads each as the recorder acts on it (where its
// own default would make the recorder act otherwise after a save); a new configuration, with no
// file yet, starts from Steward's own values.
TEST(ConfigMainSettings, MissingKeysAreReadAsTheRecorderActsOnThemAndANewConfigurationStartsFresh) {
    FakeDrivers drivers;
    const std::string text =
        "[Devices]\r\nNoDevices=1\r\nDevice1=\"00408C1A2B3C\"\r\n[00408C1A2B3C]\r\nDeviceId=11\r\n"
        "[Cameras]\r\nMonitorDevice01=\"00408C1A2B3C\"\r\n";
    LoadReport report;
    MainSettings s;
    CDeviceMap map;
    ReadMainSettings(ProfileFile::Parse(text), drivers.Lookup(), MainSettingsDefaults::Steward("/prog/"), s, map, report);
    EXPECT_EQ(s.general.LogPath, "/prog/");
    EXPECT_EQ(s.carried.assumedLogPath, "/prog/");  // left out while unchanged: the recorder keeps no log
    EXPECT_EQ(s.general.LogDays, 0);
    EXPECT_EQ(s.general.ArchiveHour, 0);
    EXPECT_EQ(s.general.AlertPort, 1234);
    EXPECT_EQ(s.general.SendSMSOnFailure, 1);
    EXPECT_EQ(s.screen.Width, 1);
    EXPECT_EQ(s.cells[0], (MonitorCell{"00408C1A2B3C", 0}));  // MonitorCamera01 missing: camera 1
    const CDeviceRecord* r = map.Lookup("00408C1A2B3C");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->IPAddress, "0.0.0.0");
    EXPECT_EQ(std::make_tuple(r->FtpPort, r->HttpPort, r->DefaultFtpPort, r->DefaultHttpPort),
              std::make_tuple(21, 80, 1, 1));
    EXPECT_EQ(r->AudioAgeMinutes(), 120);
    EXPECT_EQ(r->AudioPrebuffer, 5);
    EXPECT_TRUE(r->PasswordMissing);
    EXPECT_EQ(std::tie(r->cameras[0].Halfsize, r->cameras[0].FPSMode, r->cameras[0].FPS), std::make_tuple(0, -1, -1));

    MainSettings rs;
    CDeviceMap rmap;
    ReadMainSettings(ProfileFile::Parse(text), drivers.Lookup(), MainSettingsDefaults::Recorder(), rs, rmap, report);
    EXPECT_EQ(rs.general.LogDays, 0);
    EXPECT_EQ(rs.general.ArchiveMaxAge, -1);
    EXPECT_EQ(rs.cells[0], (MonitorCell{"00408C1A2B3C", 0}));  // the recorder's default camera is 1
    const CDeviceRecord* rr = rmap.Lookup("00408C1A2B3C");
    EXPECT_EQ(rr->Username, "0.0.0.0");
    EXPECT_EQ(rr->cameras[0].Halfsize, 0);
    EXPECT_EQ(rr->cameras[0].presets.patrol.MotionFirstVal, 5);

    TempFolder folder;
    MainSettings fresh;
    CDeviceMap none;
    LoadMainSettings(folder.File("Vigilor2.ini"), drivers.Lookup(), MainSettingsDefaults::Steward("/prog/"), fresh,
                     none, nullptr);
    EXPECT_EQ(std::tie(fresh.general.LogPath, fresh.general.LogDays, fresh.general.ArchiveHour),
              std::make_tuple(std::string("/prog/"), 5, 12));
    EXPECT_FALSE(fresh.carried.assumedLogPath.has_value());
}

// The audio age the recorder goes by (AudioAgeMins) wins over AudioAge where a file written by hand
// lacks one of them or has them disagree; in the unit of AudioAgeType where it divides evenly.
TEST(ConfigMainSettings, TheAudioAgeIsTheMinutesTheRecorderKeepsAudioFor) {
    FakeDrivers drivers;
    const struct {
        const char* keys;
        int age, type, minutes;
    } cases[] = {
        {"", 120, 0, 120},
        {"AudioAge=3\r\nAudioAgeType=1\r\n", 2, 1, 120},
        {"AudioAgeMins=4320\r\n", 4320, 0, 4320},
        {"AudioAgeType=2\r\nAudioAgeMins=4320\r\n", 3, 2, 4320},
        {"AudioAgeType=2\r\nAudioAgeMins=90\r\n", 90, 0, 90},
        {"AudioAge=5\r\nAudioAgeType=1\r\nAudioAgeMins=300\r\n", 5, 1, 300},  // as Steward writes it
    };
    for (const auto& c : cases) {
        const std::string text = "[General]\r\n[Devices]\r\nNoDevices=1\r\nDevice1=00408C1A2B3C\r\n"
                                 "[00408C1A2B3C]\r\nDeviceId=11\r\n" + std::string(c.keys);
        LoadReport report;
        MainSettings s;
        CDeviceMap map;
        ReadMainSettings(ProfileFile::Parse(text), drivers.Lookup(), MainSettingsDefaults::Steward(""), s, map, report);
        const CDeviceRecord* r = map.Lookup("00408C1A2B3C");
        ASSERT_NE(r, nullptr) << c.keys;
        EXPECT_EQ(std::make_tuple(r->AudioAge, r->AudioAgeType, r->AudioAgeMinutes()), std::make_tuple(c.age, c.type, c.minutes))
            << c.keys;
    }
}

TEST(ConfigMainSettings, KeysAreFoundWhateverTheirCase) {
    FakeDrivers drivers;
    const std::string text =
        "[general]\r\nsendsmsonfailure = 0\r\nLOGDAYS = 9\r\n[DEVICES]\r\nnodevices=1\r\ndevice1=\"00408c1a2b3c\"\r\n"
        "[00408C1A2B3C]\r\ndeviceid=11\r\nlabel1 = \"Gate\"\r\n";
    LoadReport report;
    MainSettings s;
    CDeviceMap map;
    ReadMainSettings(ProfileFile::Parse(text), drivers.Lookup(), MainSettingsDefaults::Steward(""), s, map, report);
    EXPECT_EQ(s.general.SendSMSOnFailure, 0);
    EXPECT_EQ(s.general.LogDays, 9);
    ASSERT_EQ(map.GetCount(), 1);
    EXPECT_EQ(map.Records()[0]->cameras[0].Label, "Gate");
}

TEST(ConfigMainSettings, SkipsEmptyDevicesKeepsUnknownModelsAndRenumbersOnTheNextSave) {
    FakeDrivers drivers;
    const std::string text =
        "[Devices]\r\nDevice1=\"000000000000\"\r\nDevice2=\"00408C000099\"\r\nDevice3=\"00408C000020\"\r\n"
        "Device4=\"../../etc\"\r\nNoDevices=4\r\n"
        "[00408C000020]\r\nDeviceId=6\r\n[00408C000099]\r\nDeviceId=77\r\n"
        "[Cameras]\r\nMonitorDevice01=\"00408C000099\"\r\nMonitorCamera01=1\r\n"
        "MonitorDevice02=\"00408C000020\"\r\nMonitorCamera02=2\r\n";
    LoadReport report;
    MainSettings s;
    CDeviceMap map;
    ReadMainSettings(ProfileFile::Parse(text), drivers.Lookup(), MainSettingsDefaults::Steward(""), s, map, report);
    ASSERT_EQ(map.GetCount(), 1);
    EXPECT_NE(map.Lookup("00408C000020"), nullptr);
    // No driver serves model 77: the device is kept as read, with its cell.
    ASSERT_EQ(map.Kept().size(), 1u);
    EXPECT_EQ(map.Kept()[0].model, 77);
    EXPECT_EQ(s.cells[0].device, "00408C000099");
    EXPECT_TRUE(s.cells[1].Empty());  // camera 2 of a one-camera device
    EXPECT_EQ(report.warnings.size(), 2u);  // the unknown model and the identifier that is not one

    std::string out, error;
    ASSERT_TRUE(FormatMainSettings(s, map, out, &error)) << error;
    // The kept device stays in its place in the list.
    EXPECT_NE(out.find("[Devices]\r\nDevice1             = \"00408C000099\"\r\nDevice2             = \"00408C000020\"\r\n"
                       "NoDevices           = 2\r\n\r\n"
                       "[Cameras]\r\nMonitorDevice01     = \"00408C000099\"\r\nMonitorCamera01     = 1\r\n\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[00408C000099]\r\nDeviceId=77\r\n\r\n"), std::string::npos);
}

TEST(ConfigDeviceMap, IteratesByBucketWithTheLastEnteredFirstAndReplacesInPlace) {
    // 00408C000001 and 00408C000012 share bucket 5; 00408C000020 is in bucket 2.
    EXPECT_EQ(CDeviceMap::Bucket("00408C000001"), 5u);
    EXPECT_EQ(CDeviceMap::Bucket("00408C000012"), 5u);
    EXPECT_EQ(CDeviceMap::Bucket("00408C000020"), 2u);
    CDeviceMap map;
    for (const char* id : {"00408C000001", "00408C000012", "00408C000020"}) {
        auto r = std::make_unique<CDeviceRecord>();
        r->identifier = id;
        map.SetAt(std::move(r));
    }
    auto order = [&] {
        std::vector<std::string> ids;
        for (const CDeviceRecord* r : map.Records()) ids.push_back(r->identifier);
        return ids;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{"00408C000020", "00408C000012", "00408C000001"}));
    auto again = std::make_unique<CDeviceRecord>();
    again->identifier = "00408C000001";
    again->Label = "second";
    map.SetAt(std::move(again));
    EXPECT_EQ(order(), (std::vector<std::string>{"00408C000020", "00408C000012", "00408C000001"}));
    EXPECT_EQ(map.Lookup("00408C000001")->Label, "second");
    EXPECT_TRUE(map.RemoveKey("00408C000012"));
    EXPECT_EQ(map.GetCount(), 2);
}

// The list of the main file keeps the order of entry, whatever the buckets: a kept device in its
// place, a record renamed by a dialog in its place, a device removed and added again last.
TEST(ConfigDeviceMap, TheListKeepsTheOrderOfEntry) {
    CDeviceMap map;
    auto enter = [&](const char* id) {
        auto r = std::make_unique<CDeviceRecord>();
        r->identifier = id;
        return map.SetAt(std::move(r));
    };
    enter("00408C000001");
    map.Keep(KeptDevice{"00408C000099", 77, "", {}});
    CDeviceRecord* renamed = enter("00408C000012");
    enter("00408C000020");
    auto listed = [&] {
        std::string ids;
        for (const CDeviceMap::Listed& d : map.InListOrder())
            ids += (d.record ? d.record->identifier : "kept " + d.kept->identifier) + " ";
        return ids;
    };
    EXPECT_EQ(listed(), "00408C000001 kept 00408C000099 00408C000012 00408C000020 ");
    renamed->identifier = "00408C000033";
    ASSERT_NE(map.Reenter(renamed, "00408C000012"), nullptr);
    EXPECT_EQ(map.Lookup("00408C000033"), renamed);
    EXPECT_EQ(listed(), "00408C000001 kept 00408C000099 00408C000033 00408C000020 ");
    EXPECT_TRUE(map.RemoveKey("00408C000001"));
    enter("00408C000001");
    enter("00408C000099");  // added again: takes the kept device's place
    EXPECT_EQ(listed(), "00408C000099 00408C000033 00408C000020 00408C000001 ");
    EXPECT_TRUE(map.RemoveKey("00408C000099"));
    EXPECT_EQ(listed(), "kept 00408C000099 00408C000033 00408C000020 00408C000001 ");
}

}  // namespace
}  // namespace vg::config::test
