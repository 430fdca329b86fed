/*
 * Reads and writes the main settings file. It holds the [General], [Screen], [Devices] and
 * [Cameras] sections and one section per listed device with per-camera keys numbered from 1; every
 * key or section it does not own is carried through as read. ReadMainSettings fills the settings
 * and the device map (a record for a device whose driver is found, a kept device otherwise), then
 * collects the extra sections and the file's comments. FormatMainSettings writes everything back
 * in a fixed order with those comments in place. LoadMainSettings adds the damage report, and
 * SaveMainSettings stores the administrator password in the per-user profile only when it changed.
 */
#include "common/config/MainSettings.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "common/config/ConfigText.h"
#include "common/config/KeptSections.h"
#include "common/config/RegistryProfile.h"
#include "common/imagedb/CameraFolders.h"
#include "platform/Utf8Text.h"

namespace vg::config {

// Only a path starting with '/' counts. An empty path is refused here, but ReadMainSettings warns
// only about a non-empty one.
bool IsAcceptableLogPath(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string MainSettingsDamage(const ProfileLoadResult& load, const ProfileFile& file) {
    // A read file with no section is reported on its own: zero bytes, or text without any header.
    if (load.status == ProfileLoad::kRead && file.SectionCount() == 0)
        return load.size == 0 ? "the file is empty" : "the file holds no settings section";
    std::vector<std::string> found;
    if (std::string what = ProfileDamage(load, file); !what.empty()) found.push_back(std::move(what));
    // When the file was not read, only the profile damage, if any, is reported, because the checks
    // below need content.
    if (load.status != ProfileLoad::kRead) return found.empty() ? std::string() : found[0];
    const size_t list = file.SectionIndex("Devices");
    bool deviceSection = false;
    // Any section named like a device identifier shows that a [Devices] list was expected.
    for (size_t s = 0; s < file.SectionCount() && !deviceSection; ++s) deviceSection = IsDeviceIdentifier(file.SectionName(s));
    if (deviceSection && list == ProfileFile::npos)
        found.push_back("device sections without a [Devices] list: its header was lost");
    if (list != ProfileFile::npos) {
        // Every listed device has a section; one without lost its header, and its keys stand
        // in the section before it.
        const auto count = file.ValueIn(list, "NoDevices");
        // A missing or unreadable NoDevices gives n = 0. Then no DeviceN key is checked and no
        // lost header is reported.
        const int n = count ? ParseLeadingInt(std::string(*count)).value_or(0) : 0;
        std::vector<std::string> headless;
        for (size_t i = 0; i < file.EntryCount(list); ++i) {
            const ProfileFile::Entry e = file.EntryAt(list, i);
            const std::string key(e.key);
            // A key shorter than 7 characters cannot hold "Device" and a digit. The prefix is
            // matched without regard to case.
            if (key.size() < 7 || !IniIndex::SameName(key.substr(0, 6), "Device")) continue;
            const auto number = ParseLeadingInt(key.substr(6));
            // Only "Device<digits>" numbered 1 to NoDevices is checked, as the reader reads them.
            // With NoDevices=2, "Device3" and "Device2x" are ignored.
            if (!number || *number < 1 || *number > n || key.find_first_not_of("0123456789", 6) != std::string::npos) continue;
            const auto id = file.ValueIn(list, e.key);  // the first of duplicates, as read
            // "000000000000" stands for no device and has no section.
            if (!id || *id == kNoDevice || !IsDeviceIdentifier(*id)) continue;
            if (std::find(headless.begin(), headless.end(), *id) != headless.end()) continue;  // listed twice
            if (file.SectionIndex(*id) == ProfileFile::npos) headless.emplace_back(*id);
        }
        if (!headless.empty()) {
            std::string ids;
            // One lost header reads "device A is listed ..."; two read "device A, B are listed
            // ...".
            for (const std::string& id : headless) ids += (ids.empty() ? "" : ", ") + id;
            found.push_back("device " + ids + (headless.size() == 1 ? " is" : " are") +
                            " listed in [Devices] without a section: its header was lost");
        }
    }
    std::string all;
    // All findings are joined with "; " in the order they were found.
    for (const std::string& f : found) all += (all.empty() ? "" : "; ") + f;
    return all;
}

MainSettingsDefaults MainSettingsDefaults::Steward(const std::string& programFolder) {
    MainSettingsDefaults d;
    // Missing keys of a file. ArchiveMaxAge stays 0 where the recorder reads -1: it cuts by age
    // only above 0, so both are "no limit", and 0 is what the archive dialog offers. A missing
    // FtpPort or HttpPort is read as 21 and 80 where the recorder reads 0, which every driver
    // takes for the standard port; a missing FPSMode or FPS as -1 where the recorder reads 0,
    // which it paces alike (a rate only above 0, the unit of any mode but 1 and 2 the same).
    d.general.LogPath = programFolder;
    d.general.ArchiveMaxAge = 0;
    d.general.AlertPort = 1234;
    d.general.FtpPort = 21;
    d.general.SMTPPort = 25;
    d.general.PollingFrequency = 10;
    d.general.SendEmailOnFailure = 1;
    d.general.SendSMSOnFailure = 1;
    d.screen.Width = 1;
    d.screen.HotSpotWidth = 1;
    // Cells are read 1-based from the file, so a missing MonitorCamera key means the first camera.
    d.monitorCamera = 1;
    d.Halfsize = 0;
    // A new configuration's own start.
    d.newConfiguration = d.general;
    d.newConfiguration->LogDays = 5;
    d.newConfiguration->ArchiveHour = 12;
    return d;
}

MainSettingsDefaults MainSettingsDefaults::Recorder() {
    // Starts from the administration program's defaults with an empty log folder and takes the
    // recorder's values described there. Without newConfiguration, a missing file is read with
    // these same defaults.
    MainSettingsDefaults d = Steward("");
    d.newConfiguration.reset();
    d.general.ArchiveMaxAge = -1;
    d.FtpPort = 0;
    d.HttpPort = 0;
    d.Username = "0.0.0.0";
    d.Password = "0.0.0.0";
    d.Halfsize = 0;
    d.FPSMode = 0;
    d.FPS = 0;
    d.ptz = PtzReadDefaults::Recorder();
    return d;
}

namespace {

// The keys the writer owns in each section (whatever their numbers); every other key of these
// sections is carried through.
const KeyFamilies& GeneralKeys() {
    // Feeds CarriedLines. A key of [General] not named here is written back, unchanged, after the
    // owned keys.
    static const KeyFamilies keys{"EnableProtection", "EnableStartup", "EnableShutdown", "EnableManual",
                                  "EnableBrowser", "EnablePtz", "EnableQuick", "LogPath", "LogDays", "HotSpotAlert",
                                  "ArchiveEnabled", "ArchiveHour", "ArchiveMinute", "ArchiveMaxAge", "AlertPort",
                                  "FtpPort", "SMTPPort", "PollingFrequency", "UseUDPMon", "SendEmailOnFailure",
                                  "SendSMSOnFailure"};
    return keys;
}

const KeyFamilies& ScreenKeys() {
    static const KeyFamilies keys{"Width", "Height", "HotSpotMode", "HotSpotWidth", "HotSpotHeight",
                                  "DualScreenSupport", "DisableScreenUpdate"};
    return keys;
}

const KeyFamilies& DeviceListKeys() {
    // '#' marks where a number stands, as in Device1 or MonitorDevice07.
    static const KeyFamilies keys{"Device#", "NoDevices"};
    return keys;
}

const KeyFamilies& CellKeys() {
    static const KeyFamilies keys{"MonitorDevice#", "MonitorCamera#"};
    return keys;
}

const KeyFamilies& DeviceKeys() {
    static const KeyFamilies keys = [] {
        KeyFamilies k{"DeviceId", "Label", "IPAddress", "FtpPort", "HttpPort", "DefaultFtpPort", "DefaultHttpPort",
                      "IPIXEnabled", "Username", "Password", "Com1Driver", "Com2Driver", "AudioSupport", "AudioAge",
                      "AudioAgeType", "AudioAgeMins", "AudioPrebuffer",
                      // Output lists, the pan/tilt/zoom lines and the repair strategies.
                      "NoOutputsManual#", "OutputsManual#_#", "NoOutputsMotion#", "OutputsMotion#_#", "Positions#",
                      "PreDeviceDefined#_#", "PreName#_#", "PrePan#_#", "PreTilt#_#", "PreZoom#_#",
                      "NoPresetOnEvent#_#", "PresetOnEvent#_#_#", "PTZOption#", "Patrolpositions#", "Patrolpos#_#",
                      "PatrolTimeVal#", "PatrolMotionDisableVal#", "PatrolMotionOption#", "PatrolMotionFirstVal#",
                      "PatrolMotionLastVal#", "DBRepairStrategy_#"};
        // Every camera key is added with its number mark. "Label" and "IPIXEnabled" are owned both
        // as the device's plain key and, numbered, as a camera's.
        for (const char* camera :
             {"Label", "Halfsize", "DatabasePath", "ArchiveDb", "ArchiveDays", "DbSaveMode", "DbPreSecs",
              "DbLimitType", "DbLimitCount", "TimeLapseMode", "TimeLapse", "FPSMode", "FPS", "TimeLapseMode2Enabled",
              "TimeLapseMode2", "TimeLapse2", "NoiseSensitivity", "MotionSensitivity", "ShowMotion", "MotionUpdate",
              "MotionColor", "ShowRegions", "RegionColor", "RegionColorIndex", "PtzDriver", "PtzAddress",
              "EventNameStart", "EventNameStop", "IPIXEnabled", "IPIXCx", "IPIXCy", "IPIXRx", "IPIXRy"})
            k.Add(std::string(camera) + "#");
        return k;
    }();
    return keys;
}

// Writes one device section. Keys come in a fixed order; the second argument of each call is the
// padding that lines up the values. The record's carried lines follow its own keys.
void WriteDevice(IniWriter& w, const CDeviceRecord& r) {
    w.Section(r.identifier);
    const int n = r.CameraCount();
    // DeviceId comes from the driver, not the record, so the caller must have checked that
    // r.driver is set, as FormatMainSettings does.
    w.Int("DeviceId", 15, r.driver->DeviceId());
    w.Text("Label", 18, r.Label);
    w.Text("IPAddress", 14, r.IPAddress);
    w.Int("FtpPort", 16, r.GetFtpPort());
    w.Int("HttpPort", 15, r.GetHttpPort());
    w.Int("DefaultFtpPort", 9, r.DefaultFtpPort);
    w.Int("DefaultHttpPort", 8, r.DefaultHttpPort);
    w.Int("IPIXEnabled", 12, r.IPIXEnabled);
    w.Text("Username", 15, r.Username);
    // An empty password that was absent from the file is not written, so saving does not add a
    // Password key. An empty one that was present is written back.
    if (!(r.PasswordMissing && r.Password.empty())) w.Text("Password", 15, r.Password);
    // The pan/tilt/zoom values as the record holds them (SetBuiltInHead): the recorder moves a
    // camera only when they name a head, whatever the model.
    w.Int("Com1Driver", 13, r.Com1Driver);
    w.Int("Com2Driver", 13, r.Com2Driver);
    w.Int("AudioSupport", 11, r.AudioSupport ? 1 : 0);
    w.Int("AudioAge", 15, r.AudioAge);
    w.Int("AudioAgeType", 11, r.AudioAgeType);
    w.Int("AudioAgeMins", 11, r.AudioAgeMinutes());
    w.Int("AudioPrebuffer", 9, r.AudioPrebuffer);

    // Camera c is 1-based; its vector index is c - 1.
    auto cam = [&](int c) -> const CameraSettings& { return r.cameras[static_cast<size_t>(c - 1)]; };
    auto eachText = [&](const char* key, int spaces, std::string CameraSettings::*field) {
        // "%-2d" pads the number to two places, so camera 3 gives "Label3 " before the writer's
        // own spacing.
        for (int c = 1; c <= n; ++c) w.Text(Format("%s%-2d", key, c), spaces, cam(c).*field);
    };
    auto eachInt = [&](const char* key, int spaces, int CameraSettings::*field) {
        for (int c = 1; c <= n; ++c) w.Int(Format("%s%-2d", key, c), spaces, cam(c).*field);
    };
    eachText("Label", 16, &CameraSettings::Label);
    eachInt("Halfsize", 13, &CameraSettings::Halfsize);
    eachText("DatabasePath", 9, &CameraSettings::DatabasePath);
    eachInt("ArchiveDb", 12, &CameraSettings::ArchiveDb);
    eachInt("ArchiveDays", 10, &CameraSettings::ArchiveDays);
    eachInt("DbSaveMode", 11, &CameraSettings::DbSaveMode);
    eachInt("DbPreSecs", 12, &CameraSettings::DbPreSecs);
    eachInt("DbLimitType", 10, &CameraSettings::DbLimitType);
    eachInt("DbLimitCount", 9, &CameraSettings::DbLimitCount);
    eachInt("TimeLapseMode", 8, &CameraSettings::TimeLapseMode);
    eachInt("TimeLapse", 12, &CameraSettings::TimeLapse);
    eachInt("FPSMode", 14, &CameraSettings::FPSMode);
    eachInt("FPS", 18, &CameraSettings::FPS);
    eachInt("TimeLapseMode2Enabled", 0, &CameraSettings::TimeLapseMode2Enabled);
    eachInt("TimeLapseMode2", 7, &CameraSettings::TimeLapseMode2);
    eachInt("TimeLapse2", 11, &CameraSettings::TimeLapse2);
    eachInt("NoiseSensitivity", 5, &CameraSettings::NoiseSensitivity);
    eachInt("MotionSensitivity", 4, &CameraSettings::MotionSensitivity);
    eachInt("ShowMotion", 11, &CameraSettings::ShowMotion);
    eachInt("MotionUpdate", 9, &CameraSettings::MotionUpdate);
    eachInt("MotionColor", 10, &CameraSettings::MotionColor);
    eachInt("ShowRegions", 10, &CameraSettings::ShowRegions);
    eachInt("RegionColor", 10, &CameraSettings::RegionColor);
    eachInt("RegionColorIndex", 5, &CameraSettings::RegionColorIndex);
    eachInt("PtzDriver", 12, &CameraSettings::PtzDriver);
    eachInt("PtzAddress", 11, &CameraSettings::PtzAddress);
    eachText("EventNameStart", 7, &CameraSettings::EventNameStart);
    eachText("EventNameStop", 8, &CameraSettings::EventNameStop);

    auto outputs = [&](const char* countKey, const char* entryKey, std::vector<std::string> CameraSettings::*list) {
        for (int c = 1; c <= n; ++c) {
            const auto& entries = cam(c).*list;
            // Fail records the error and writing goes on; the error comes back from Finish.
            if (entries.size() > static_cast<size_t>(kMaxOutputEntries))
                w.Fail("[" + r.identifier + "] " + Format("%s%d", countKey, c) + ": more entries than the file holds");
            w.Int(Format("%s%-2d", countKey, c), 6, static_cast<int>(entries.size()));
            for (size_t i = 0; i < entries.size(); ++i)
                w.Text(Format("%s%d_%-2d", entryKey, c, static_cast<int>(i + 1)), 6, entries[i]);
        }
    };
    outputs("NoOutputsManual", "OutputsManual", &CameraSettings::OutputsManual);
    outputs("NoOutputsMotion", "OutputsMotion", &CameraSettings::OutputsMotion);

    for (int c = 1; c <= n; ++c) {
        const CPtzPresetList& p = cam(c).presets;
        // The limits are checked before WriteIni, so the error is recorded while the presets are
        // still written.
        if (p.presets.size() > static_cast<size_t>(kMaxPresets) ||
            p.patrol.positions.size() > static_cast<size_t>(kMaxPatrolEntries) ||
            std::any_of(p.presets.begin(), p.presets.end(),
                        [](const CPtzPreset& x) { return x.events.size() > static_cast<size_t>(kMaxPresetEvents); }))
            w.Fail("[" + r.identifier + "] " + Format("camera %d", c) + ": more presets or patrol entries than the file holds");
        p.WriteIni(w, c);
    }
    for (int c = 1; c <= n; ++c) {
        w.Int(Format("IPIXEnabled%-2d", c), 10, cam(c).IPIXEnabled);
        w.Int(Format("IPIXCx%-2d", c), 15, cam(c).IPIXCx);
        w.Int(Format("IPIXCy%-2d", c), 15, cam(c).IPIXCy);
        w.Int(Format("IPIXRx%-2d", c), 15, cam(c).IPIXRx);
        w.Int(Format("IPIXRy%-2d", c), 15, cam(c).IPIXRy);
    }
    // The record holds repair strategies from index 0, so camera 1 reads GetDbRepairStrategy(0).
    for (int c = 1; c <= n; ++c) w.Int(Format("DBRepairStrategy_%d", c), 6, r.GetDbRepairStrategy(c - 1));
    // Keys of the section that the writer does not own go after all owned keys, as read.
    for (const std::string& line : r.carriedLines) w.Raw(line);
    w.EndSection();
}

}  // namespace

bool FormatMainSettings(const MainSettings& s, const CDeviceMap& devices, std::string& text, std::string* error) {
    // The writer gets the notes read with the file, so each comment goes back where it stood.
    IniWriter w(devices.FindNotes(kMainSettingsFile));
    const GeneralSettings& g = s.general;
    const std::vector<CDeviceRecord*> records = devices.Records();
    // Identifier and driver errors stop before anything is written, because WriteDevice needs the
    // driver.
    for (const CDeviceRecord* r : records) {
        if (!IsDeviceIdentifier(r->identifier))
            w.Fail("a device identifier is not 12 hexadecimal digits");
        else if (!r->driver)
            w.Fail("device " + r->identifier + " has no driver");
    }
    if (!w.Ok()) {
        if (error) *error = w.ErrorText();
        return false;
    }
    // From here on failures are recorded and writing continues; Finish reports them.
    if (!IsStorableText(s.adminPassword)) w.Fail("the administrator password text cannot be stored");
    if (records.size() > static_cast<size_t>(kMaxDevices)) w.Fail("more devices than the file holds");

    w.Section("General");
    w.Int("EnableProtection", 4, g.EnableProtection);
    w.Int("EnableStartup", 7, g.EnableStartup);
    w.Int("EnableShutdown", 6, g.EnableShutdown);
    w.Int("EnableManual", 8, g.EnableManual);
    w.Int("EnableBrowser", 7, g.EnableBrowser);
    w.Int("EnablePtz", 11, g.EnablePtz);
    w.Int("EnableQuick", 9, g.EnableQuick);
    // LogPath is left out while it still equals the folder assumed for a missing key, so a file
    // without LogPath stays without it.
    if (s.carried.assumedLogPath != g.LogPath) w.Text("LogPath", 13, g.LogPath);
    w.Int("LogDays", 13, g.LogDays);
    w.Int("HotSpotAlert", 8, g.HotSpotAlert);
    w.Int("ArchiveEnabled", 6, g.ArchiveEnabled);
    w.Int("ArchiveHour", 9, g.ArchiveHour);
    w.Int("ArchiveMinute", 7, g.ArchiveMinute);
    w.Int("ArchiveMaxAge", 7, g.ArchiveMaxAge);
    w.Int("AlertPort", 11, g.AlertPort);
    w.Int("FtpPort", 13, g.FtpPort);
    w.Int("SMTPPort", 12, g.SMTPPort);
    w.Int("PollingFrequency", 4, g.PollingFrequency);
    w.Int("UseUDPMon", 11, g.UseUDPMon);
    w.Int("SendEmailOnFailure", 2, g.SendEmailOnFailure);
    w.Int("SendSMSOnFailure", 4, g.SendSMSOnFailure);
    for (const std::string& line : s.carried.general) w.Raw(line);
    w.EndSection();

    w.Section("Screen");
    w.Int("Width", 15, s.screen.Width);
    w.Int("Height", 14, s.screen.Width);
    w.Int("HotSpotMode", 9, s.screen.HotSpotMode);
    w.Int("HotSpotWidth", 8, s.screen.HotSpotWidth);
    w.Int("HotSpotHeight", 7, s.screen.HotSpotWidth);
    w.Int("DualScreenSupport", 3, s.screen.DualScreenSupport);
    w.Int("DisableScreenUpdate", 1, s.screen.DisableScreenUpdate);
    for (const std::string& line : s.carried.screen) w.Raw(line);
    w.EndSection();

    // The devices in the order of the list as read; devices whose driver is missing stay in
    // their places, with their sections as read.
    const std::vector<CDeviceMap::Listed> listed = devices.InListOrder();
    w.Section("Devices");
    // Devices are numbered densely from 1 in list order, and NoDevices is the count written. A
    // list read with an empty Device2 slot is written as Device1 and Device2.
    int written = 0;
    for (const CDeviceMap::Listed& d : listed)
        w.Text(Format("Device%-5d", ++written), 9, d.record ? d.record->identifier : d.kept->identifier);
    w.Int("NoDevices", 11, written);
    for (const std::string& line : s.carried.devices) w.Raw(line);
    w.EndSection();

    w.Section("Cameras");
    for (int cell = 1; cell <= kMonitorCells; ++cell) {
        const MonitorCell& m = s.cells[static_cast<size_t>(cell - 1)];
        // A cell of a removed device is empty.
        if (m.Empty() || (!devices.Lookup(m.device) && !devices.FindKept(m.device))) continue;
        w.Text(Format("MonitorDevice%02d", cell), 5, m.device);
        // Cells hold 0-based camera numbers; the file holds them from 1.
        w.Int(Format("MonitorCamera%02d", cell), 5, m.camera + 1);
    }
    for (const std::string& line : s.carried.cameras) w.Raw(line);
    w.EndSection();

    // Device sections follow the four fixed sections, in list order. A kept device writes its raw
    // text for this file, if it has one.
    for (const CDeviceMap::Listed& d : listed) {
        if (d.record) {
            WriteDevice(w, *d.record);
        } else if (auto text = d.kept->sections.find(kMainSettingsFile); text != d.kept->sections.end()) {
            w.RawSections(text->second);
        }
    }
    // Sections no reader knows, in the order read, with their notes. A section that now has a
    // device of its name is the device's, written above.
    const std::unordered_set<std::string> devicesOwn = FoldedIdentifiers(devices, true);
    for (const CarriedKeys::Extra& extra : s.carried.extras)
        if (!devicesOwn.count(FoldedName(extra.section))) w.RawSections(extra.text);

    return w.Finish(text, error);
}

bool SaveMainSettings(const std::string& path, const MainSettings& settings, const CDeviceMap& devices,
                      UserProfile* profile, std::string* error) {
    std::string text;
    if (!FormatMainSettings(settings, devices, text, error)) return false;
    // The file is saved before the password. If storing the password then fails, the settings file
    // has already been written.
    if (!SaveText(path, text, kPrivateFileMode, error)) return false;
    // Written when it changed: a per-user store that cannot be understood is never written, and a
    // password that stands as read must not make every save beside such a store fail.
    if (profile && ReadAdminPassword(*profile) != settings.adminPassword &&
        !profile->WriteString(kGeneralSection, kAdminPasswordKey, settings.adminPassword)) {
        if (error) *error = "the administrator password could not be stored: " + StoreNotWritten(*profile);
        return false;
    }
    return true;
}

namespace {

void ReadDevice(const IniIndex& f, const std::string& id, const DriverFacts& driver, const MainSettingsDefaults& d,
                CDeviceRecord& r, LoadReport& report) {
    const std::string& s = id;
    r.identifier = id;
    r.driver = &driver;
    r.Label = f.GetString(s, "Label", "");
    r.IPAddress = f.GetString(s, "IPAddress", d.IPAddress);
    r.FtpPort = f.GetInt(s, "FtpPort", d.FtpPort);
    r.HttpPort = f.GetInt(s, "HttpPort", d.HttpPort);
    r.DefaultFtpPort = f.GetInt(s, "DefaultFtpPort", d.DefaultFtpPort);
    r.DefaultHttpPort = f.GetInt(s, "DefaultHttpPort", d.DefaultHttpPort);
    r.IPIXEnabled = f.GetInt(s, "IPIXEnabled", 0);
    r.Username = f.GetString(s, "Username", d.Username);
    r.Password = f.GetString(s, "Password", d.Password);
    // Remembers a missing Password key so that WriteDevice can leave it missing.
    r.PasswordMissing = !f.Has(s, "Password");
    r.Com1Driver = f.GetInt(s, "Com1Driver", 0);
    r.Com2Driver = f.GetInt(s, "Com2Driver", 0);
    r.AudioSupport = f.GetInt(s, "AudioSupport", 0);
    r.AudioAge = f.GetInt(s, "AudioAge", d.AudioAge);
    r.AudioAgeType = f.GetInt(s, "AudioAgeType", 0);
    r.AudioPrebuffer = f.GetInt(s, "AudioPrebuffer", d.AudioPrebuffer);
    // The recorder keeps audio for AudioAgeMins minutes, not for what AudioAge says: where a file
    // written by hand has them disagree, or lacks one of them, the age is the recorder's.
    if (const int mins = f.GetInt(s, "AudioAgeMins", d.AudioAgeMins); mins != r.AudioAgeMinutes()) r.SetAudioAgeMinutes(mins);
    // Every key of the section not listed in DeviceKeys is kept and written back after the owned
    // ones.
    r.carriedLines = CarriedLines(f, s, DeviceKeys());

    // One budget for the whole section, shared by every camera's output counts. Take caps each
    // count, and Cut tells whether any count was reduced.
    CountBudget budget(f, s);
    const int n = r.CameraCount();
    for (int c = 1; c <= n; ++c) {
        CameraSettings& k = r.cameras[static_cast<size_t>(c - 1)];
        // Keys are read as the name and the camera number, so camera 2's rate is "FPS2".
        auto i = [&](const char* key, int def) { return f.GetInt(s, Format("%s%d", key, c), def); };
        auto t = [&](const char* key) { return f.GetString(s, Format("%s%d", key, c), ""); };
        k.Label = t("Label");
        k.Halfsize = i("Halfsize", d.Halfsize);
        // Whole: a root cut to a text buffer would be written back as another folder.
        k.DatabasePath = DatabaseRootSetting(f.File(), s, c);
        k.ArchiveDb = i("ArchiveDb", 0);
        k.ArchiveDays = i("ArchiveDays", 0);
        k.DbSaveMode = i("DbSaveMode", 0);
        k.DbPreSecs = i("DbPreSecs", 0);
        k.DbLimitType = i("DbLimitType", 0);
        k.DbLimitCount = i("DbLimitCount", 0);
        k.TimeLapseMode = i("TimeLapseMode", 0);
        k.TimeLapse = i("TimeLapse", 0);
        k.FPSMode = i("FPSMode", d.FPSMode);
        k.FPS = i("FPS", d.FPS);
        k.TimeLapseMode2Enabled = i("TimeLapseMode2Enabled", 0);
        k.TimeLapseMode2 = i("TimeLapseMode2", 0);
        k.TimeLapse2 = i("TimeLapse2", 0);
        k.NoiseSensitivity = i("NoiseSensitivity", 0);
        k.MotionSensitivity = i("MotionSensitivity", 0);
        k.ShowMotion = i("ShowMotion", 0);
        k.MotionUpdate = i("MotionUpdate", 0);
        k.MotionColor = i("MotionColor", 0);
        k.ShowRegions = i("ShowRegions", 0);
        k.RegionColor = i("RegionColor", 0);
        k.RegionColorIndex = i("RegionColorIndex", 0);
        k.PtzDriver = i("PtzDriver", 0);
        k.PtzAddress = i("PtzAddress", 0);
        k.EventNameStart = t("EventNameStart");
        k.EventNameStop = t("EventNameStop");
        // Unlike the other camera keys, DBRepairStrategy has an underscore before the number.
        k.DBRepairStrategy = f.GetInt(s, Format("DBRepairStrategy_%d", c), 0);
        const int manual = budget.Take(i("NoOutputsManual", 0), kMaxOutputEntries);
        for (int e = 1; e <= manual; ++e) k.OutputsManual.push_back(f.GetString(s, Format("OutputsManual%d_%d", c, e), ""));
        const int motion = budget.Take(i("NoOutputsMotion", 0), kMaxOutputEntries);
        for (int e = 1; e <= motion; ++e) k.OutputsMotion.push_back(f.GetString(s, Format("OutputsMotion%d_%d", c, e), ""));
        // Presets are read with the pan/tilt/zoom defaults of d, which differ between the two
        // programs.
        k.presets.ReadIni(f, s, c, d.ptz);
        k.IPIXEnabled = i("IPIXEnabled", 0);
        k.IPIXCx = i("IPIXCx", 0);
        k.IPIXCy = i("IPIXCy", 0);
        k.IPIXRx = i("IPIXRx", 0);
        k.IPIXRy = i("IPIXRy", 0);
    }
    if (budget.Cut()) report.warnings.push_back("[" + id + "]: output list counts larger than the section were cut");
}

// Sections that no reader of this file knows, in the order read, as read: the writer carries them
// after its own sections. Sections of the listed devices are the devices' own (a kept device
// keeps its section as read), matched without regard to case as readers match them; later
// duplicates of a known section are never read and go. The comments of the sections written go
// back where they stood (FileNotes).
std::vector<CarriedKeys::Extra> ReadExtras(const IniIndex& f, const CDeviceMap& devices) {
    std::vector<CarriedKeys::Extra> extras;
    const ProfileFile& file = f.File();
    const std::unordered_set<std::string> devicesOwn = FoldedIdentifiers(devices, true);
    for (size_t s = 0; s < file.SectionCount(); ++s) {
        const std::string name(file.SectionName(s));
        // The four fixed sections are rebuilt from the settings, so they are never carried.
        const bool written = IniIndex::SameName(name, "General") || IniIndex::SameName(name, "Screen") ||
                             IniIndex::SameName(name, "Devices") || IniIndex::SameName(name, "Cameras");
        // devicesOwn must already hold the records and kept devices; ReadMainSettings calls this
        // after reading the device list.
        if (written || devicesOwn.count(FoldedName(name))) continue;
        extras.push_back({name, f.SectionTextAt(s)});
    }
    return extras;
}

}  // namespace

void ReadMainSettings(const IniIndex& f, const DriverLookup& drivers, const MainSettingsDefaults& d,
                      MainSettings& s, CDeviceMap& devices, LoadReport& report) {
    GeneralSettings& g = s.general;
    const GeneralSettings& gd = d.general;
    const char* G = "General";
    g.EnableProtection = f.GetInt(G, "EnableProtection", gd.EnableProtection);
    g.EnableStartup = f.GetInt(G, "EnableStartup", gd.EnableStartup);
    g.EnableShutdown = f.GetInt(G, "EnableShutdown", gd.EnableShutdown);
    g.EnableManual = f.GetInt(G, "EnableManual", gd.EnableManual);
    g.EnableBrowser = f.GetInt(G, "EnableBrowser", gd.EnableBrowser);
    g.EnablePtz = f.GetInt(G, "EnablePtz", gd.EnablePtz);
    g.EnableQuick = f.GetInt(G, "EnableQuick", gd.EnableQuick);
    g.LogPath = f.GetString(G, "LogPath", gd.LogPath);
    // Records the log folder assumed for a missing key. FormatMainSettings leaves LogPath
    // unwritten while it is unchanged.
    if (!f.Has(G, "LogPath")) s.carried.assumedLogPath = g.LogPath;
    g.LogDays = f.GetInt(G, "LogDays", gd.LogDays);
    g.HotSpotAlert = f.GetInt(G, "HotSpotAlert", gd.HotSpotAlert);
    g.ArchiveEnabled = f.GetInt(G, "ArchiveEnabled", gd.ArchiveEnabled);
    g.ArchiveHour = f.GetInt(G, "ArchiveHour", gd.ArchiveHour);
    g.ArchiveMinute = f.GetInt(G, "ArchiveMinute", gd.ArchiveMinute);
    g.ArchiveMaxAge = f.GetInt(G, "ArchiveMaxAge", gd.ArchiveMaxAge);
    g.AlertPort = f.GetInt(G, "AlertPort", gd.AlertPort);
    g.FtpPort = f.GetInt(G, "FtpPort", gd.FtpPort);
    g.SMTPPort = f.GetInt(G, "SMTPPort", gd.SMTPPort);
    g.PollingFrequency = f.GetInt(G, "PollingFrequency", gd.PollingFrequency);
    g.UseUDPMon = f.GetInt(G, "UseUDPMon", gd.UseUDPMon);
    g.SendEmailOnFailure = f.GetInt(G, "SendEmailOnFailure", gd.SendEmailOnFailure);
    g.SendSMSOnFailure = f.GetInt(G, "SendSMSOnFailure", gd.SendSMSOnFailure);
    s.carried.general = CarriedLines(f, G, GeneralKeys());
    // An empty LogPath draws no warning.
    if (!g.LogPath.empty() && !IsAcceptableLogPath(g.LogPath))
        report.warnings.push_back("[General] LogPath \"" + PrintableText(g.LogPath) + "\" is not an absolute path");

    const char* S = "Screen";
    s.screen.Width = f.GetInt(S, "Width", d.screen.Width);
    s.screen.HotSpotMode = f.GetInt(S, "HotSpotMode", d.screen.HotSpotMode);
    s.screen.HotSpotWidth = f.GetInt(S, "HotSpotWidth", d.screen.HotSpotWidth);
    s.screen.DualScreenSupport = f.GetInt(S, "DualScreenSupport", d.screen.DualScreenSupport);
    s.screen.DisableScreenUpdate = f.GetInt(S, "DisableScreenUpdate", d.screen.DisableScreenUpdate);
    s.carried.screen = CarriedLines(f, S, ScreenKeys());
    s.carried.devices = CarriedLines(f, "Devices", DeviceListKeys());
    s.carried.cameras = CarriedLines(f, "Cameras", CellKeys());

    CountBudget budget(f, "Devices");
    // NoDevices is capped by kMaxDevices and by the budget of the [Devices] section, so a huge
    // count in a short section does not loop that far. The warning names the count used.
    const int count = budget.Take(f.GetInt("Devices", "NoDevices", 0), kMaxDevices);
    if (budget.Cut()) report.warnings.push_back("[Devices] NoDevices is larger than the section: cut to " + std::to_string(count));
    // A set, not a search of the kept list: a file may list tens of thousands of such devices.
    std::unordered_set<std::string> keptIds;
    for (const KeptDevice& k : devices.Kept()) keptIds.insert(k.identifier);
    for (int i = 1; i <= count; ++i) {
        // A missing DeviceN reads as kNoDevice and is skipped like an empty slot.
        const std::string id = f.GetString("Devices", Format("Device%d", i), kNoDevice);
        if (id == kNoDevice) continue;
        if (!IsDeviceIdentifier(id)) {
            report.warnings.push_back(Format("[Devices] Device%d is not a device identifier: skipped", i));
            continue;
        }
        // Listed without a section: its header was lost (named as damage), so there is no model
        // to look a driver up for.
        if (!f.HasSection(id)) {
            report.warnings.push_back("device " + id + ": listed in [Devices] without a section: skipped");
            continue;
        }
        const int model = f.GetInt(id, "DeviceId", 0);
        // Without a lookup, every listed device is kept unchanged.
        const DriverFacts* driver = drivers ? drivers(model) : nullptr;
        if (!driver) {
            // The insert fails for an identifier that is already kept, whether it was listed twice
            // here or kept before this read.
            if (!keptIds.insert(id).second) continue;  // listed twice: kept once
            report.warnings.push_back("device " + id + Format(": no driver serves model %d: kept unchanged", model));
            KeptDevice kept{id, model, f.GetString(id, "Label", ""), {}};
            // The kept section is the section's whole text as read; FormatMainSettings writes it
            // back unchanged.
            kept.sections[kMainSettingsFile] = f.SectionText(id);
            devices.Keep(std::move(kept));
            continue;
        }
        auto record = std::make_unique<CDeviceRecord>();
        ReadDevice(f, id, *driver, d, *record, report);
        devices.SetAt(std::move(record));
    }

    for (int cell = 1; cell <= kMonitorCells; ++cell) {
        MonitorCell& m = s.cells[static_cast<size_t>(cell - 1)];
        // Each cell is reset first, so a cell that fails the checks below stays empty.
        m = MonitorCell{};
        const std::string id = f.GetString("Cameras", Format("MonitorDevice%02d", cell), "");
        // A missing MonitorCamera reads as d.monitorCamera.
        const int camera = f.GetInt("Cameras", Format("MonitorCamera%02d", cell), d.monitorCamera);
        const CDeviceRecord* r = id.empty() ? nullptr : devices.Lookup(id);
        // A cell of a kept device stays as it is: its camera count is not known without the driver.
        const int cameras = r ? r->CameraCount() : (!id.empty() && devices.FindKept(id)) ? kMaxCameras : 0;
        // MonitorCamera05=3 for a device with 2 cameras leaves cell 5 empty. For an unknown
        // device, cameras is 0, so the cell stays empty.
        if (camera < 1 || camera > cameras) continue;
        m.device = id;
        m.camera = camera - 1;
    }
    // Extras are read after the device list, so sections of the devices just read or kept are not
    // carried a second time.
    s.carried.extras = ReadExtras(f, devices);
    // Notes are taken last, from the file as read.
    devices.Notes(kMainSettingsFile) = FileNotes(f.File());
}

LoadReport LoadMainSettings(const std::string& path, const DriverLookup& drivers, const MainSettingsDefaults& defaults,
                            MainSettings& settings, CDeviceMap& devices, const UserProfile* profile) {
    LoadReport report;
    ProfileLoadResult load;
    IniIndex file;
    {
        ProfileFile raw = ProfileFile::Load(path, load);
        report.damage = MainSettingsDamage(load, raw);
        // Content counts as used only when a read file has at least one section.
        report.contentUsed = load.status == ProfileLoad::kRead && raw.SectionCount() > 0;
        file = IniIndex(std::move(raw));  // the index keeps the one copy of the text
    }
    report.fileRead = load.status == ProfileLoad::kRead;
    report.damaged = !report.damage.empty();
    // A missing file, when a new-configuration start is set, is read with those general values.
    // The recorder's defaults have none, so it reads a missing file with its plain defaults.
    if (load.status == ProfileLoad::kMissing && defaults.newConfiguration) {
        MainSettingsDefaults fresh = defaults;
        fresh.general = *defaults.newConfiguration;
        ReadMainSettings(file, drivers, fresh, settings, devices, report);
        settings.carried.assumedLogPath.reset();  // a new configuration writes its folder
    } else {
        ReadMainSettings(file, drivers, defaults, settings, devices, report);
    }
    // Without a profile, the password reads as empty.
    settings.adminPassword = profile ? ReadAdminPassword(*profile) : std::string();
    return report;
}

}  // namespace vg::config
