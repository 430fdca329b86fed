// A configuration written by this library, read by the recorder's own readers of the main settings
// and regions files (built only when the recorder's reader libraries are part of the tree).
#include <gtest/gtest.h>

#ifdef CONFIG_HAVE_RECORDER_READERS
#include <algorithm>
#include <filesystem>
#include <map>

#include "TestConfig.h"
#include "common/config/SettingsCheck.h"
#include "platform/tests/LineEnds.h"
#include "monitor/camera/CameraSettings.h"
#include "monitor/core/RecorderSettings.h"
#include "platform/Utf8Text.h"

namespace vg::config::test {
namespace {

TEST(ConfigRecorderReaders, ReadTheFilesWrittenHere) {
    // The files as written (CR LF), and as an editor or an old tool may leave them.
    std::vector<std::vector<const char*>> lineEnds = vg::test::kOtherLineEnds;
    // CR LF, the form the writers produce, is tried first, followed by each set of line endings
    // from kOtherLineEnds.
    lineEnds.insert(lineEnds.begin(), {"\r\n"});
    for (const auto& ends : lineEnds) {
        SCOPED_TRACE(::testing::PrintToString(ends));
        FakeDrivers drivers;
        Configuration c;
        BuildFull(drivers, c);
        TempFolder folder;
        SaveAll(c, folder.Path());
        // Every file SaveAll wrote is rewritten in place with this set of endings before any
        // reader opens it.
        for (const auto& file : std::filesystem::directory_iterator(folder.Path()))
            WriteFile(file.path(), vg::test::WithLineEnds(ReadFile(file.path()), ends));
        // An empty list means every file in the folder was taken as readable.
        EXPECT_TRUE(config::UnusableSettingsFiles(folder.Path()).empty());
        const ProfileFile ini = ProfileFile::Load(folder.File(config::kMainSettingsFile));
        const ProfileFile regions = ProfileFile::Load(folder.File("Regions.ini"));

        // Fields are compared as one tuple so a failure prints both sides together. The recorder
        // reads DisableScreenUpdate with the general settings, but this library keeps it in the
        // screen settings.
        const vg::GeneralSettings g = vg::ReadGeneralSettings(ini, nullptr);
        const config::GeneralSettings& w = c.settings.general;
        EXPECT_EQ(std::make_tuple(g.enableProtection, g.enableStartup, g.enableShutdown, g.enableManual, g.enableBrowser,
                                  g.enablePtz, g.enableQuick, g.logPath, g.logDays, g.hotSpotAlert),
                  std::make_tuple(w.EnableProtection, w.EnableStartup, w.EnableShutdown, w.EnableManual, w.EnableBrowser,
                                  w.EnablePtz, w.EnableQuick, w.LogPath, w.LogDays, w.HotSpotAlert));
        EXPECT_EQ(std::make_tuple(g.archiveEnabled, g.archiveHour, g.archiveMinute, g.archiveMaxAge, g.alertPort, g.ftpPort,
                                  g.smtpPort, g.pollingFrequency, g.useUdpMon, g.sendEmailOnFailure, g.sendSmsOnFailure,
                                  g.disableScreenUpdate),
                  std::make_tuple(w.ArchiveEnabled, w.ArchiveHour, w.ArchiveMinute, w.ArchiveMaxAge, w.AlertPort, w.FtpPort,
                                  w.SMTPPort, w.PollingFrequency, w.UseUDPMon, w.SendEmailOnFailure, w.SendSMSOnFailure,
                                  c.settings.screen.DisableScreenUpdate));

        const vg::ScreenSettings s = vg::ReadScreenSettings(ini);
        // These fixed values are the ones BuildFull sets for the screen.
        EXPECT_EQ(std::make_tuple(s.width, s.height, s.hotSpotMode, s.hotSpotWidth, s.hotSpotHeight, s.dualScreenSupport),
                  std::make_tuple(3, 3, 1, 2, 2, 1));

        // Every driver counts as loaded, so the readers skip no device.
        const auto loaded = [](int) { return true; };
        const std::vector<vg::DeviceRef> devices = vg::ReadDevices(ini, loaded);
        // Only the first and last devices are pinned; the count proves the middle one is there.
        ASSERT_EQ(devices.size(), 3u);
        // In the order the devices were entered in Steward.
        EXPECT_EQ(std::make_pair(devices[0].section, devices[0].deviceId), std::make_pair(std::string("00408C000001"), 99));
        EXPECT_EQ(std::make_pair(devices[2].section, devices[2].deviceId), std::make_pair(std::string("00408C000020"), 6));

        // All 16 tiles are read. Tile 1 shows camera 10 of the first device, tile 2 is empty, and
        // the last tile shows camera 1 of the third device.
        const std::vector<vg::TileCamera> tiles = vg::ReadCameraLayout(ini, 16, loaded);
        ASSERT_EQ(tiles.size(), 16u);
        EXPECT_EQ(std::make_pair(tiles[1].section, tiles[1].camera), std::make_pair(std::string("00408C000001"), 10));
        EXPECT_FALSE(tiles[2].attached);
        EXPECT_EQ(std::make_pair(tiles[15].section, tiles[15].camera), std::make_pair(std::string("00408C000020"), 1));

        const CDeviceRecord& wh = *c.devices.Lookup("00408C000001");
        // Camera numbers run from 1 to 10, but the library's cameras vector is zero-based, hence
        // cam - 1.
        for (int cam = 1; cam <= 10; ++cam) {
            const vg::CameraSettings r = vg::ReadCameraSettings(ini, regions, "00408C000001", cam);
            const config::CameraSettings& k = wh.cameras[static_cast<size_t>(cam - 1)];
            EXPECT_EQ(std::make_tuple(r.deviceLabel, r.cameraLabel, r.databasePath, r.halfsize, r.fpsMode, r.fps,
                                      r.noiseSensitivity, r.motionSensitivity, r.dbRepairStrategy, r.eventNameStart),
                      std::make_tuple(wh.Label, k.Label, k.DatabasePath, k.Halfsize, k.FPSMode, k.FPS, k.NoiseSensitivity,
                                      k.MotionSensitivity, k.DBRepairStrategy, k.EventNameStart))
                << "camera " << cam;
            EXPECT_EQ(r.outputsManual, k.OutputsManual) << "camera " << cam;
            EXPECT_EQ(r.outputsMotion, k.OutputsMotion) << "camera " << cam;
            EXPECT_EQ(std::make_tuple(r.ipixEnabled, r.ipixCx, r.ipixCy, r.ipixRx, r.ipixRy),
                      std::make_tuple(k.IPIXEnabled, k.IPIXCx, k.IPIXCy, k.IPIXRx, k.IPIXRy));
            // The host and two ports are joined with colons, and every camera of this device reads
            // the same address.
            EXPECT_EQ(r.address, "10.0.0.5:2121:8080");
            EXPECT_EQ(std::make_tuple(r.username, r.password, r.com1Driver, r.com2Driver, r.audioSupport, r.audioAgeMins),
                      std::make_tuple(std::string("root"), std::string("s3cret!"), 3, 4, 1, 4320));
        }
        const vg::CameraSettings l = vg::ReadCameraSettings(ini, regions, "00408C000001", 1);
        ASSERT_EQ(l.regions.size(), 2u);
        // The second of camera 1's two regions spans corner (0,2) to corner (8,3), taken from
        // Regions.ini.
        EXPECT_EQ(std::make_tuple(l.regions[1].x1, l.regions[1].y1, l.regions[1].x2, l.regions[1].y2),
                  std::make_tuple(0, 2, 8, 3));
        EXPECT_EQ(l.ptzDriver, 3);  // port 1 carries Com1Driver

        const vg::CameraSettings yard = vg::ReadCameraSettings(ini, regions, "00408C000012", 1);
        EXPECT_EQ(yard.address, "cam-yard.local:0:0");  // the recorder writes default ports as 0
        // The yard device's PTZ driver comes from port 1's Com1Driver, so driver, port, address
        // and driver number all read 1.
        EXPECT_EQ(std::make_tuple(yard.com1Driver, yard.ptzDriverPort, yard.ptzAddress, yard.ptzDriver),
                  std::make_tuple(1, 1, 1, 1));
        EXPECT_EQ(yard.eventNameStop, "Door closed");
        EXPECT_TRUE(yard.wholeFrame);
    }
}

// Files joined together (or saved by some editors) hold a byte order mark in front of a later
// header. The recorder's readers and Steward's read the sections after it as if it were not there:
// three tiles a row, all three devices, the tiles and regions of their cameras. Steward's save of
// what it read gives every file as written without the marks (every section and key), and so a
// second save the same again.
TEST(ConfigRecorderReaders, AByteOrderMarkBeforeALaterHeaderHidesNoSection) {
    // The byte order mark is inserted at the start of each file and in front of every later
    // section header.
    const std::string bom = "\xEF\xBB\xBF";
    FakeDrivers drivers;
    Configuration c;
    BuildFull(drivers, c);
    TempFolder folder;
    SaveAll(c, folder.Path());
    std::map<std::string, std::string> written;
    for (const auto& file : std::filesystem::directory_iterator(folder.Path())) {
        // Each file's text as saved, before any mark is added, is kept under its file name for the
        // byte comparison at the end.
        std::string text = written[file.path().filename()] = ReadFile(file.path());
        // A mark goes right after each CR LF that comes before a '['. The next search starts at
        // that '[', past the inserted mark, so the same header is never matched twice.
        for (size_t at = text.find("\r\n["); at != std::string::npos; at = text.find("\r\n[", at + 2 + bom.size()))
            text.insert(at + 2, bom);
        WriteFile(file.path(), bom + text);
    }
    // BuildFull's configuration makes SaveAll write eight files.
    ASSERT_EQ(written.size(), 8u);
    EXPECT_TRUE(config::UnusableSettingsFiles(folder.Path()).empty());

    const ProfileFile ini = ProfileFile::Load(folder.File(config::kMainSettingsFile));
    const ProfileFile regions = ProfileFile::Load(folder.File("Regions.ini"));
    const vg::ScreenSettings s = vg::ReadScreenSettings(ini);
    EXPECT_EQ(std::make_pair(s.width, s.height), std::make_pair(3, 3));
    const auto loaded = [](int) { return true; };
    EXPECT_EQ(vg::ReadDevices(ini, loaded).size(), 3u);
    const std::vector<vg::TileCamera> tiles = vg::ReadCameraLayout(ini, 16, loaded);
    // Four of the 16 tiles have a camera attached, so every tile line after a marked header was
    // still read.
    EXPECT_EQ(std::count_if(tiles.begin(), tiles.end(), [](const vg::TileCamera& t) { return t.attached; }), 4);
    EXPECT_EQ(vg::ReadCameraSettings(ini, regions, "00408C000001", 1).regions.size(), 2u);
    EXPECT_EQ(vg::ReadCameraSettings(ini, regions, "00408C000012", 1).address, "cam-yard.local:0:0");

    Configuration read;
    // Steward's loader reads the marked files. Saving them again must give back each file exactly
    // as first written, with no marks.
    LoadAll(drivers, folder.Path(), read);
    EXPECT_EQ(read.devices.GetCount(), 3);
    EXPECT_EQ(read.settings.screen, c.settings.screen);
    SaveAll(read, folder.Path());
    for (const auto& [name, text] : written) EXPECT_EQ(ReadFile(folder.File(name)), text) << name;
}

// Texts of 255 letters (what the administration program's fields take) in every script come back
// whole through the recorder's readers, written by this library's writers.
TEST(ConfigRecorderReaders, LongTextsInEveryScriptComeBackWhole) {
    // Each sample letter is repeated 255 times, so the text holds 255 letters however many bytes
    // each one takes.
    for (const std::string letter : {"a", "\xc3\xa9", "\xce\xa9", "\xe6\x97\xa5", "\xf0\x9f\x9a\xa8"}) {
        std::string text;
        for (int i = 0; i < 255; ++i) text += letter;
        FakeDrivers drivers;
        Configuration c;
        BuildFull(drivers, c);
        CDeviceRecord& wh = *c.devices.Lookup("00408C000001");
        wh.Label = text;
        wh.cameras[0].Label = text;
        wh.cameras[0].EventNameStop = text;
        // The leading slash keeps the log path absolute, as the log-path rule requires. Utf8Prefix
        // cuts the text to 254 letters, so with the slash the path has 255.
        c.settings.general.LogPath = "/" + std::string(Utf8Prefix(text, 254));
        TempFolder folder;
        SaveAll(c, folder.Path());
        const ProfileFile ini = ProfileFile::Load(folder.File(config::kMainSettingsFile));
        const ProfileFile regions = ProfileFile::Load(folder.File("Regions.ini"));
        EXPECT_EQ(vg::ReadGeneralSettings(ini, nullptr).logPath, c.settings.general.LogPath) << letter;
        const vg::CameraSettings r = vg::ReadCameraSettings(ini, regions, "00408C000001", 1);
        // The device label, the camera label and the stop-event name must all come back whole,
        // with no letter cut or split.
        EXPECT_EQ(std::make_tuple(r.deviceLabel, r.cameraLabel, r.eventNameStop), std::make_tuple(text, text, text)) << letter;
    }
}

}  // namespace
}  // namespace vg::config::test
#endif
