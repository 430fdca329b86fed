/*
 * Builds one camera's CameraSettings from the main settings file and the regions file, then fills
 * in the derived values. ReadCameraSettings reads keys from the device's section: some are shared
 * by the whole device (no camera number), the rest carry the camera number as a suffix. Once every
 * key is read, it computes the address, frame interval and PTZ driver, and reads the motion
 * regions last.
 */
#include "monitor/camera/CameraSettings.h"

#include <algorithm>
#include <cstdio>

#include "common/imagedb/CameraFolders.h"
#include "platform/Utf8Text.h"

namespace vg {

// A positive fps counts frames per unit: fpsMode 1 is per minute, 2 per second, any other value
// per hour. For example, fps 10 with mode 2 gives 1000 * (1 / 10) = 100 ms, and with mode 0 it
// gives 360000 ms. The result is truncated to whole milliseconds.
int64_t FrameIntervalMs(int fps, int fpsMode, int timeLapse, int timeLapseMode) {
    if (fps > 0) {
        const double unit = fpsMode == 1 ? 60.0 : fpsMode == 2 ? 1.0 : 3600.0;
        return int64_t(1000.0 * (unit / fps));
    }
    // Without a frame rate, the time lapse sets the interval: mode 0 in minutes, 1 in seconds, 2
    // in quarter seconds, any other in tenths. A time lapse of 0 gives an interval of 0.
    switch (timeLapseMode) {
        case 0: return int64_t(timeLapse) * 60000;
        case 1: return int64_t(timeLapse) * 1000;
        case 2: return int64_t(timeLapse) * 250;
        default: return int64_t(timeLapse) * 100;
    }
}

std::string DeviceAddressText(const std::string& host, int ftpPort, int httpPort, int defaultFtp, int defaultHttp) {
    return host + ":" + std::to_string(defaultFtp ? 0 : ftpPort) + ":" + std::to_string(defaultHttp ? 0 : httpPort);
}

std::string CameraSettings::AudioFolder(const std::string& section, int camera) const {
    // No root (none given, or one refused): no folder, never one at the top of the file system.
    if (databasePath.empty()) return std::string();
    return FoldersOfCamera(databasePath, section, camera).Database();
}

MotionSettings CameraSettings::Motion() const {
    MotionSettings m;
    m.wholeFrame = wholeFrame;
    m.regions = regions;
    m.noiseSensitivity = noiseSensitivity;
    // The stored int becomes a flag: any nonzero value shows motion.
    m.showMotion = showMotion != 0;
    m.motionColor = motionColor;
    return m;
}

void ReadMotionRegions(const ProfileFile& file, const std::string& section, CameraSettings* s) {
    // Cleared first, so a second read replaces the regions instead of adding to them.
    s->regions.clear();
    const int entries = file.GetInt(section, "NoEntries", -1);
    // With no NoEntries key, the camera watches the whole 32 by 32 grid.
    if (entries == -1) {
        s->regions.push_back({0, 0, 32, 32});
        s->wholeFrame = true;
        return;
    }
    // A negative count other than -1 reads no regions; a count above kMaxRegionEntries is cut to
    // it.
    const int count = std::clamp(entries, 0, kMaxRegionEntries);
    for (int i = 0; i < count; ++i) {
        // Region keys count from 0. A missing key reads as "0:0:0:0", which parses and is kept as
        // an empty region.
        std::string text = file.GetString(section, "Region" + std::to_string(i), "0:0:0:0");
        MotionRegion r{};
        // Text that does not give all four numbers is skipped, so the list can be shorter than
        // count.
        if (std::sscanf(text.c_str(), "%d:%d:%d:%d", &r.x1, &r.y1, &r.x2, &r.y2) != 4) continue;
        s->regions.push_back(r);
        // Any region that covers the full grid marks the whole frame.
        if (r.x1 == 0 && r.y1 == 0 && r.x2 == 32 && r.y2 == 32) s->wholeFrame = true;
    }
}

CameraSettings ReadCameraSettings(const ProfileFile& ini, const ProfileFile& regionsFile, const std::string& section,
                                  int camera) {
    CameraSettings s;
    const std::string n = std::to_string(camera);
    auto str = [&](const std::string& key, const std::string& def) { return ini.GetString(section, key, def); };
    auto num = [&](const std::string& key, int def) { return ini.GetInt(section, key, def); };

    // The labels are only shown and sent (tiles, log lines, alerts, the browse window's camera):
    // as UTF-8, a label written on Windows read as Windows-1252.
    s.deviceLabel = SettingsTextToUtf8(str("Label", ""));
    s.cameraLabel = SettingsTextToUtf8(str("Label" + n, ""));
    s.dbRepairStrategy = num("DBRepairStrategy_" + n, 0);
    s.host = str("IPAddress", "0.0.0.0");
    s.ftpPort = num("FtpPort", 0);
    s.httpPort = num("HttpPort", 0);
    s.defaultFtpPort = num("DefaultFtpPort", 1);
    s.defaultHttpPort = num("DefaultHttpPort", 1);
    s.username = str("Username", "0.0.0.0");
    s.password = str("Password", "0.0.0.0");
    s.com1Driver = num("Com1Driver", 0);
    s.com2Driver = num("Com2Driver", 0);
    s.halfsize = num("Halfsize" + n, 0);
    // Whole, never cut at what a text buffer holds: a cut root is another folder.
    s.databasePath = DatabaseRootSetting(ini, section, camera);
    s.databaseRootRefusal = DatabaseRootRefusal(s.databasePath);
    // A refused root is cleared, so AudioFolder and the database folders get nothing rather than a
    // folder the administrator did not name.
    if (!s.databaseRootRefusal.empty()) s.databasePath.clear();
    s.archiveDb = num("ArchiveDb" + n, 0);
    s.dbLimitType = num("DbLimitType" + n, 0);
    s.dbLimitCount = num("DbLimitCount" + n, 0);
    s.dbSaveMode = num("DbSaveMode" + n, 0);
    s.dbPreSecs = num("DbPreSecs" + n, 0);
    s.timeLapseMode = num("TimeLapseMode" + n, 0);
    s.timeLapse = num("TimeLapse" + n, 0);
    s.fpsMode = num("FPSMode" + n, 0);
    s.fps = num("FPS" + n, 0);
    s.noiseSensitivity = num("NoiseSensitivity" + n, 0);
    s.motionSensitivity = num("MotionSensitivity" + n, 0);
    s.showMotion = num("ShowMotion" + n, 0);
    s.motionUpdate = num("MotionUpdate" + n, 0);
    s.motionColor = uint32_t(num("MotionColor" + n, 0));
    s.showRegions = num("ShowRegions" + n, 0);
    s.regionColor = uint32_t(num("RegionColor" + n, 0));
    s.ptzDriverPort = num("PtzDriver" + n, 0);
    s.ptzAddress = num("PtzAddress" + n, 0);
    s.eventNameStart = str("EventNameStart" + n, "");
    s.eventNameStop = str("EventNameStop" + n, "");
    const int manual = std::clamp(num("NoOutputsManual" + n, 0), 0, kMaxOutputEntries);
    // Output keys count from 1: camera 2's first manual output is "OutputsManual2_1".
    for (int i = 1; i <= manual; ++i) s.outputsManual.push_back(str("OutputsManual" + n + "_" + std::to_string(i), ""));
    const int motion = std::clamp(num("NoOutputsMotion" + n, 0), 0, kMaxOutputEntries);
    for (int i = 1; i <= motion; ++i) s.outputsMotion.push_back(str("OutputsMotion" + n + "_" + std::to_string(i), ""));
    s.audioSupport = num("AudioSupport", 0);
    s.audioAgeMins = num("AudioAgeMins", 120);
    // The device-wide switch gates the camera keys; when it is off, every ipix field stays 0.
    if (num("IPIXEnabled", 0) != 0) {
        s.ipixEnabled = num("IPIXEnabled" + n, 0);
        s.ipixCx = num("IPIXCx" + n, 0);
        s.ipixCy = num("IPIXCy" + n, 0);
        s.ipixRx = num("IPIXRx" + n, 0);
        s.ipixRy = num("IPIXRy" + n, 0);
    }

    s.address = DeviceAddressText(s.host, s.ftpPort, s.httpPort, s.defaultFtpPort, s.defaultHttpPort);
    s.frameIntervalMs = FrameIntervalMs(s.fps, s.fpsMode, s.timeLapse, s.timeLapseMode);
    // Only port 1 or 2 picks a driver; any other value leaves the camera without one.
    s.ptzDriver = s.ptzDriverPort == 1 ? s.com1Driver : s.ptzDriverPort == 2 ? s.com2Driver : 0;
    // The regions come from the regions file's section "<section>_<camera>", not from the main
    // file.
    ReadMotionRegions(regionsFile, section + "_" + n, &s);
    return s;
}

}  // namespace vg
