/*
 * Reads the recorder's sections of the main settings file into plain structs, applying defaults
 * and range limits, and computes the next archive moment. ReadDevices and ReadCameraLayout both
 * read the numbered MonitorDevice keys of [Cameras]. Each takes a predicate that says whether a
 * driver is loaded for a device id, and a null predicate lets no device qualify. The two per-user
 * values come from the optional UserProfile.
 */
#include "monitor/core/RecorderSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "platform/UserProfile.h"

namespace vg {

namespace {
// For example, ("MonitorDevice%02d", 7) gives "MonitorDevice07". The 64-byte buffer cuts off
// anything longer.
std::string Numbered(const char* format, int n) {
    char key[64];
    std::snprintf(key, sizeof key, format, n);
    return key;
}
}  // namespace

GeneralSettings ReadGeneralSettings(const ProfileFile& ini, const UserProfile* registry) {
    GeneralSettings s;
    s.disableScreenUpdate = ini.GetInt("Screen", "DisableScreenUpdate", 0);
    s.enableProtection = ini.GetInt("General", "EnableProtection", 0);
    if (registry) s.adminPassword = registry->GetString("General", "AdminPassword", "");
    s.enableStartup = ini.GetInt("General", "EnableStartup", 0);
    s.enableShutdown = ini.GetInt("General", "EnableShutdown", 0);
    s.enableManual = ini.GetInt("General", "EnableManual", 0);
    s.enableBrowser = ini.GetInt("General", "EnableBrowser", 0);
    s.enablePtz = ini.GetInt("General", "EnablePtz", 0);
    s.enableQuick = ini.GetInt("General", "EnableQuick", 0);
    s.logPath = ini.GetString("General", "LogPath", "", 256);
    s.logDays = ini.GetInt("General", "LogDays", 0);
    s.hotSpotAlert = ini.GetInt("General", "HotSpotAlert", 0);
    s.archiveEnabled = ini.GetInt("General", "ArchiveEnabled", 0);
    s.archiveHour = ini.GetInt("General", "ArchiveHour", 0);
    s.archiveMinute = ini.GetInt("General", "ArchiveMinute", 0);
    s.alertPort = ini.GetInt("General", "AlertPort", 1234);
    s.ftpPort = ini.GetInt("General", "FtpPort", 21);
    s.smtpPort = ini.GetInt("General", "SMTPPort", 25);
    s.pollingFrequency = ini.GetInt("General", "PollingFrequency", 10);
    if (registry) s.updateClock = registry->GetInt("General", "UpdateClock", 3600);
    s.useUdpMon = ini.GetInt("General", "UseUDPMon", 0);
    // Both failure notices default to 1, so they stay on when the keys are absent.
    s.sendEmailOnFailure = ini.GetInt("General", "SendEmailOnFailure", 1);
    s.sendSmsOnFailure = ini.GetInt("General", "SendSmsOnFailure", 1);
    s.archiveMaxAge = ini.GetInt("General", "ArchiveMaxAge", -1);
    return s;
}

// tm_isdst -1 lets mktime decide whether daylight saving applies at the target moment. Hour and
// minute are not range-checked, so mktime normalises an hour of 25 into the following day.
time_t NextArchiveTime(time_t now, int hour, int minute) {
    struct tm local {};
    localtime_r(&now, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    time_t next = mktime(&local);
    // A time equal to now counts as passed: asking at exactly 02:00:00 for 02:00 returns
    // tomorrow's 02:00.
    if (next <= now) {
        // One calendar day later at the same wall-clock time (a plain 86400 s would drift by an
        // hour across a daylight-saving change).
        localtime_r(&now, &local);
        // mktime normalises day 32 into the first day of the next month.
        local.tm_mday += 1;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = 0;
        local.tm_isdst = -1;
        next = mktime(&local);
    }
    return next;
}

ScreenSettings ReadScreenSettings(const ProfileFile& ini) {
    ScreenSettings s;
    // Width 0 becomes 1, and Width 9 becomes 5.
    s.width = std::clamp(ini.GetInt("Screen", "Width", 1), 1, kMaxGridSide);
    s.height = std::clamp(ini.GetInt("Screen", "Height", 1), 1, kMaxGridSide);
    s.hotSpotMode = ini.GetInt("Screen", "HotSpotMode", 0);
    // The hot spot is clamped after the grid, so a grid 3 wide with HotSpotWidth 4 gets a hot spot
    // 3 wide.
    s.hotSpotWidth = std::clamp(ini.GetInt("Screen", "HotSpotWidth", 1), 1, s.width);
    s.hotSpotHeight = std::clamp(ini.GetInt("Screen", "HotSpotHeight", 1), 1, s.height);
    s.dualScreenSupport = ini.GetInt("Screen", "DualScreenSupport", 0);
    return s;
}

std::vector<DeviceRef> ReadDevices(const ProfileFile& ini, const std::function<bool(int)>& driverLoaded) {
    // Section names match without regard to the case of their ASCII letters, as the settings
    // reader matches them: a tile naming "00408c000001" shows the device listed as "00408C000001".
    const auto folded = [](std::string name) {
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return name;
    };
    std::set<std::string> shown;
    // All 25 monitor keys are collected, not only the visible tiles, so a device named by any cell
    // counts as shown.
    for (int n = 1; n <= kMaxMonitorCells; ++n) {
        std::string section = ini.GetString("Cameras", Numbered("MonitorDevice%02d", n), "");
        if (!section.empty()) shown.insert(folded(section));
    }
    std::vector<DeviceRef> devices;
    std::set<std::string> taken;
    // A negative NoDevices reads as 0, which gives no devices.
    int count = std::clamp(ini.GetInt("Devices", "NoDevices", 0), 0, kMaxDevices);
    for (int d = 1; d <= count; ++d) {
        // A missing DeviceN key reads as the placeholder and is skipped.
        std::string section = ini.GetString("Devices", Numbered("Device%d", d), kNoDevice);
        if (section == kNoDevice) continue;
        const std::string key = folded(section);
        if (!shown.count(key)) continue;
        // One device is loaded once, however often the list names it: its events would be
        // registered and the device programmed again for every entry, and the entries of a huge
        // "NoDevices" that the file lacks all name the same placeholder.
        if (!taken.insert(key).second) continue;
        // DeviceId is read from the section as spelled in the Devices entry, not from its folded
        // form.
        int deviceId = ini.GetInt(section, "DeviceId", 0);
        if (!driverLoaded || !driverLoaded(deviceId)) continue;
        devices.push_back({section, deviceId});
    }
    return devices;
}

std::vector<TileCamera> ReadCameraLayout(const ProfileFile& ini, int tileCount,
                                         const std::function<bool(int)>& driverLoaded) {
    std::vector<TileCamera> tiles;
    int attached = 0;
    // The result always has tileCount entries, empty tiles included; a tileCount of zero or less
    // gives an empty vector.
    for (int n = 1; n <= tileCount; ++n) {
        TileCamera t;
        t.section = ini.GetString("Cameras", Numbered("MonitorDevice%02d", n), kNoDevice);
        t.camera = ini.GetInt("Cameras", Numbered("MonitorCamera%02d", n), 1);
        t.deviceId = ini.GetInt(t.section, "DeviceId", 0);
        // The limit counts in tile order, so from the 17th qualifying tile onward tiles keep their
        // section and camera but stay unattached.
        if (t.section != kNoDevice && !t.section.empty() && attached < kMaxAttachedCameras && driverLoaded &&
            driverLoaded(t.deviceId)) {
            t.attached = true;
            ++attached;
        }
        tiles.push_back(std::move(t));
    }
    return tiles;
}

}  // namespace vg
