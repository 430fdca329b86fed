#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "monitor/core/RecorderSettings.h"
#include "monitor/tests/TestSupport.h"
#include "platform/UserProfile.h"

namespace {

using vg::ProfileFile;

// The fixture is written with the administration program's exact key spellings and layout
// (aligned keys, quoted texts, CR LF); the recorder must read it whatever the case.
TEST(GeneralSettings, ReadsTheAdministrationProgramsFileAndProfile) {
    rtest::TempFolder config;
    rtest::ScopedEnv env("XDG_CONFIG_HOME", config.Path());
    vg::UserProfile registry(vg::kCompanyKey, vg::kProfileName);
    ASSERT_TRUE(registry.WriteString("General", "AdminPassword", "0a1b2c3d"));
    ASSERT_TRUE(registry.WriteInt("General", "UpdateClock", 0));

    auto s = vg::ReadGeneralSettings(ProfileFile::Load(rtest::Fixture("full.ini")), &registry);
    EXPECT_EQ(s.disableScreenUpdate, 1);
    EXPECT_EQ(s.enableProtection, 1);
    EXPECT_EQ(s.adminPassword, "0a1b2c3d");
    EXPECT_EQ(s.enableStartup, 1);
    EXPECT_EQ(s.enableShutdown, 0);
    EXPECT_EQ(s.enableManual, 1);
    EXPECT_EQ(s.enableBrowser, 0);
    EXPECT_EQ(s.enablePtz, 1);
    EXPECT_EQ(s.enableQuick, 0);
    EXPECT_EQ(s.logPath, "/var/log/vigilor");
    EXPECT_EQ(s.logDays, 7);
    EXPECT_EQ(s.hotSpotAlert, 1);
    EXPECT_EQ(s.archiveEnabled, 1);
    EXPECT_EQ(s.archiveHour, 23);
    EXPECT_EQ(s.archiveMinute, 45);
    EXPECT_EQ(s.archiveMaxAge, 30);
    EXPECT_EQ(s.alertPort, 4321);
    EXPECT_EQ(s.ftpPort, 2121);
    EXPECT_EQ(s.smtpPort, 2525);
    EXPECT_EQ(s.pollingFrequency, 5);
    EXPECT_EQ(s.updateClock, 0);
    EXPECT_EQ(s.useUdpMon, 1);
    EXPECT_EQ(s.sendEmailOnFailure, 0);
    EXPECT_EQ(s.sendSmsOnFailure, 0);  // written as SendSMSOnFailure
}

TEST(GeneralSettings, MissingKeysGiveTheRecordersDefaults) {
    auto s = vg::ReadGeneralSettings(ProfileFile::Load(rtest::Fixture("empty.ini")), nullptr);
    EXPECT_EQ(s.enableProtection, 0);
    EXPECT_EQ(s.adminPassword, "");
    EXPECT_EQ(s.logPath, "");
    EXPECT_EQ(s.logDays, 0);        // the administration program would read 5
    EXPECT_EQ(s.archiveHour, 0);    // ... and 12
    EXPECT_EQ(s.archiveMaxAge, -1); // ... and 0
    EXPECT_EQ(s.alertPort, 1234);
    EXPECT_EQ(s.ftpPort, 21);
    EXPECT_EQ(s.smtpPort, 25);
    EXPECT_EQ(s.pollingFrequency, 10);
    EXPECT_EQ(s.updateClock, 3600);
    EXPECT_EQ(s.sendEmailOnFailure, 1);
    EXPECT_EQ(s.sendSmsOnFailure, 1);

    // A missing file reads like an empty one.
    auto m = vg::ReadGeneralSettings(ProfileFile::Load("/nonexistent/Vigilor2.ini"), nullptr);
    EXPECT_EQ(m.alertPort, 1234);
}

TEST(GeneralSettings, SectionAndKeyCaseDoesNotMatter) {
    std::string text = rtest::ReadFile(rtest::Fixture("full.ini"));
    std::string upper = text, lower = text;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const std::string& variant : {upper, lower}) {
        auto s = vg::ReadGeneralSettings(ProfileFile::Parse(variant), nullptr);
        EXPECT_EQ(s.alertPort, 4321);
        EXPECT_EQ(s.sendSmsOnFailure, 0);
        EXPECT_EQ(s.smtpPort, 2525);
        auto screen = vg::ReadScreenSettings(ProfileFile::Parse(variant));
        EXPECT_EQ(screen.width, 3);
        EXPECT_EQ(screen.hotSpotMode, 1);
    }
}

TEST(NextArchiveTime, TodayWhenAheadTomorrowWhenPassed) {
    struct tm t {};
    t.tm_year = 126;
    t.tm_mon = 5;
    t.tm_mday = 10;
    t.tm_hour = 10;
    t.tm_isdst = -1;
    const time_t ten = mktime(&t);
    struct tm next {};
    // 00:00 read at 10:00: midnight starting the next day.
    time_t at = vg::NextArchiveTime(ten, 0, 0);
    localtime_r(&at, &next);
    EXPECT_EQ(next.tm_mday, 11);
    EXPECT_EQ(next.tm_hour, 0);
    EXPECT_EQ(next.tm_min, 0);
    // 23:45 is still ahead today.
    at = vg::NextArchiveTime(ten, 23, 45);
    localtime_r(&at, &next);
    EXPECT_EQ(next.tm_mday, 10);
    EXPECT_EQ(next.tm_hour, 23);
    EXPECT_EQ(next.tm_min, 45);
    // Exactly now counts as passed.
    at = vg::NextArchiveTime(ten, 10, 0);
    EXPECT_GT(at, ten);
}

TEST(ScreenSettings, ReadsAndClampsWhatTheLayoutCannotDraw) {
    auto s = vg::ReadScreenSettings(ProfileFile::Load(rtest::Fixture("full.ini")));
    EXPECT_EQ(s.width, 3);
    EXPECT_EQ(s.height, 3);
    EXPECT_EQ(s.hotSpotMode, 1);
    EXPECT_EQ(s.hotSpotWidth, 2);
    EXPECT_EQ(s.hotSpotHeight, 2);
    EXPECT_EQ(s.dualScreenSupport, 1);

    auto d = vg::ReadScreenSettings(ProfileFile::Load(rtest::Fixture("empty.ini")));
    EXPECT_EQ(d.width, 1);
    EXPECT_EQ(d.height, 1);
    EXPECT_EQ(d.hotSpotMode, 0);
    EXPECT_EQ(d.hotSpotWidth, 1);

    struct Case {
        const char* text;
        int width, height, hotW, hotH;
    } cases[] = {
        {"[Screen]\nWidth=0\nHeight=-2\n", 1, 1, 1, 1},
        {"[Screen]\nWidth=9\nHeight=7\nHotSpotWidth=9\nHotSpotHeight=0\n", 5, 5, 5, 1},
        {"[Screen]\nWidth=2\nHeight=2\nHotSpotWidth=3\nHotSpotHeight=-1\n", 2, 2, 2, 1},
    };
    for (const Case& c : cases) {
        auto s2 = vg::ReadScreenSettings(ProfileFile::Parse(c.text));
        EXPECT_EQ(s2.width, c.width) << c.text;
        EXPECT_EQ(s2.height, c.height) << c.text;
        EXPECT_EQ(s2.hotSpotWidth, c.hotW) << c.text;
        EXPECT_EQ(s2.hotSpotHeight, c.hotH) << c.text;
    }
}

TEST(Devices, OnlyDevicesThatATileShowsAndWhoseDriverIsLoaded) {
    auto ini = ProfileFile::Load(rtest::Fixture("full.ini"));
    // 5810 and 5340 are loaded; 00408C777777 (5320) is shown by no tile anyway.
    auto devices = vg::ReadDevices(ini, [](int id) { return id == 5810 || id == 5340 || id == 5320; });
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].section, "00408C1A2B3C");
    EXPECT_EQ(devices[0].deviceId, 5810);
    EXPECT_EQ(devices[1].section, "00408C4D5E6F");

    auto only5810 = vg::ReadDevices(ini, [](int id) { return id == 5810; });
    ASSERT_EQ(only5810.size(), 1u);
    EXPECT_TRUE(vg::ReadDevices(ini, {}).empty());
    // A damaged count does not make the reader loop for ever.
    EXPECT_TRUE(vg::ReadDevices(ProfileFile::Parse("[Devices]\nNoDevices=2147483647\n"), [](int) { return true; }).empty());
    // A huge count beside one entry: the missing entries name the placeholder, which a tile
    // shows and whose section has a driver, and the one device is listed twice (in two cases).
    // Each is one device at most; the placeholder none. A tile naming a device in other letter
    // case shows it, as the section it names is that device's.
    const auto placeholders = vg::ReadDevices(
        ProfileFile::Parse("[Devices]\nNoDevices=2000000000\nDevice1=00408C000001\nDevice3=00408c000001\n"
                           "Device4=00408C000002\n"
                           "[Cameras]\nMonitorDevice01=00408C000001\nMonitorDevice04=000000000000\n"
                           "MonitorDevice05=00408c000001\nMonitorDevice06=00408c000002\n[00408C000001]\nDeviceId=8\n"
                           "[000000000000]\nDeviceId=8\n[00408C000002]\nDeviceId=8\n"),
        [](int id) { return id == 8; });
    ASSERT_EQ(placeholders.size(), 2u);
    EXPECT_EQ(placeholders[0].section, "00408C000001");
    EXPECT_EQ(placeholders[1].section, "00408C000002");
}

TEST(CameraLayout, EmptyTilesUnloadedDriversAndTheSixteenCameraLimit) {
    auto ini = ProfileFile::Load(rtest::Fixture("full.ini"));
    auto tiles = vg::ReadCameraLayout(ini, 5, [](int id) { return id == 5810; });
    ASSERT_EQ(tiles.size(), 5u);
    EXPECT_TRUE(tiles[0].attached);
    EXPECT_EQ(tiles[0].camera, 1);
    EXPECT_TRUE(tiles[1].attached);
    EXPECT_EQ(tiles[1].camera, 2);
    EXPECT_FALSE(tiles[2].attached);  // 5340 not loaded
    EXPECT_EQ(tiles[2].section, "00408C4D5E6F");
    EXPECT_TRUE(tiles[3].attached);
    EXPECT_EQ(tiles[3].camera, 4);
    EXPECT_FALSE(tiles[4].attached);  // no MonitorDevice05
    EXPECT_EQ(tiles[4].section, vg::kNoDevice);

    // Twenty configured tiles: only the first sixteen get cameras.
    std::string text = "[Cameras]\n";
    for (int n = 1; n <= 20; ++n) {
        char line[96];
        std::snprintf(line, sizeof line, "MonitorDevice%02d     = \"00408C1A2B3C\"\nMonitorCamera%02d     = %d\n", n, n, n);
        text += line;
    }
    text += "[00408C1A2B3C]\nDeviceId = 5810\n";
    auto twenty = vg::ReadCameraLayout(ProfileFile::Parse(text), 20, [](int id) { return id == 5810; });
    int attached = 0;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(twenty[i].attached, i < 16) << i;
        attached += twenty[i].attached;
    }
    EXPECT_EQ(attached, 16);
}

}  // namespace
