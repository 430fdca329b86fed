#pragma once
// "Vigilor2.ini", the main settings file: general options, screen layout, the list of devices,
// the 16 monitor cells and one section per device. The administration program is its only writer;
// every deliverable reads it. The administrator password travels with [General] but lives in the
// per-user profile (section "General", value "AdminPassword").
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/config/DeviceRecord.h"
#include "platform/Profile.h"
#include "platform/UserProfile.h"

namespace vg::config {

constexpr const char* kMainSettingsFile = "Vigilor2.ini";
constexpr int kMonitorCells = 16;
constexpr int kMaxDevices = 99999;      // "Device%-5d"
constexpr int kMaxOutputEntries = 1000;

struct GeneralSettings {
    int EnableProtection = 0, EnableStartup = 0, EnableShutdown = 0, EnableManual = 0, EnableBrowser = 0,
        EnablePtz = 0, EnableQuick = 0;
    std::string LogPath;
    int LogDays = 0;
    int HotSpotAlert = 0;
    int ArchiveEnabled = 0, ArchiveHour = 0, ArchiveMinute = 0, ArchiveMaxAge = 0;
    int AlertPort = 0, FtpPort = 0, SMTPPort = 0, PollingFrequency = 0;
    int UseUDPMon = 0;
    int SendEmailOnFailure = 0, SendSMSOnFailure = 0;
    bool operator==(const GeneralSettings&) const = default;
};

// The daily log folder must be an absolute path: the recorder runs from any working folder, so a
// relative one would put the logs somewhere nobody looks.
bool IsAcceptableLogPath(const std::string& path);

struct ScreenSettings {
    int Width = 0;  // Height is always written equal to Width
    int HotSpotMode = 0;
    int HotSpotWidth = 0;  // HotSpotHeight is always written equal to HotSpotWidth
    int DualScreenSupport = 0;
    int DisableScreenUpdate = 0;
    bool operator==(const ScreenSettings&) const = default;
};

// One cell of the recorder's monitor layout: a device identifier and a camera index from 0;
// an empty identifier is an empty cell.
struct MonitorCell {
    std::string device;
    int camera = 0;
    bool Empty() const { return device.empty(); }
    bool operator==(const MonitorCell&) const = default;
};

// Lines of keys the writer does not own (the recorder's "SoundDevice" and alarm receiver keys,
// keys of other versions), per section, in the order read; written back after the writer's own.
struct CarriedKeys {
    std::vector<std::string> general, screen, devices, cameras;
    // Sections no reader knows ("[Extra]"), in the order read, as text with their notes; written
    // after the writer's own sections. (The comments of the sections the writer writes are the
    // device map's FileNotes.)
    struct Extra {
        std::string section, text;
    };
    std::vector<Extra> extras;
    // Set when a file that is there had no LogPath: the folder assumed for it. The recorder then
    // keeps no daily log, which no folder written gives, and the options take only a folder: the
    // key is left out again while LogPath is still this folder.
    std::optional<std::string> assumedLogPath;
};

struct MainSettings {
    GeneralSettings general;
    ScreenSettings screen;
    std::array<MonitorCell, kMonitorCells> cells;
    std::string adminPassword;  // the enciphered text, copied unchanged
    CarriedKeys carried;
};

// Why a main settings file that is there cannot be taken as the configuration; empty when it
// can. Damaged is what ProfileDamage names (a file that cannot be read, a zero byte, entries
// outside any section, header lines not understood), a file with no section at all (empty, blank,
// comments only), or one with device sections but no [Devices] list or a listed device without
// its section (a header was lost). A missing file is no damage; a file missing some sections is
// read with defaults.
std::string MainSettingsDamage(const ProfileLoadResult& load, const ProfileFile& file);

// The values a reader gives to keys missing from the file. Each deliverable reads with its own.
struct MainSettingsDefaults {
    GeneralSettings general;
    // [General] of a new configuration (no file yet), when it starts from other values than a
    // file's missing keys are read with; `general` otherwise.
    std::optional<GeneralSettings> newConfiguration;
    ScreenSettings screen;
    int monitorCamera = 0;
    // Device keys.
    std::string IPAddress = "0.0.0.0";
    int FtpPort = 21, HttpPort = 80, DefaultFtpPort = 1, DefaultHttpPort = 1;
    std::string Username, Password;
    int AudioAge = 60, AudioAgeMins = 120, AudioPrebuffer = 5;
    // Camera keys.
    int Halfsize = 1, FPSMode = -1, FPS = -1;
    PtzReadDefaults ptz = PtzReadDefaults::Steward();

    // The administration program's defaults. A new configuration starts with a daily log in the
    // program folder kept 5 days and archiving at 12 o'clock. A key missing from a file that is
    // there (written by hand) is read as the recorder reads it wherever the recorder would act
    // otherwise on Steward's value (logs kept 0 days, archiving at 0 o'clock, a cell's camera 1,
    // full-size pictures, audio kept 120 minutes), so that a save without a change leaves the
    // recorder doing what it did; LogPath is the program folder (see assumedLogPath).
    static MainSettingsDefaults Steward(const std::string& programFolder);
    // The recorder's defaults for the keys it reads.
    static MainSettingsDefaults Recorder();
};

// Formats the whole file. False, with the reasons in *error and text untouched, when a text
// cannot be stored, an identifier is not 12 hexadecimal digits or a device has no driver.
bool FormatMainSettings(const MainSettings& settings, const CDeviceMap& devices, std::string& text,
                        std::string* error);

// Writes the file whole (mode 0600: it holds device passwords) and then, when profile is given,
// the administrator password. Nothing is written when the configuration cannot be stored; a
// failure is reported in *error.
bool SaveMainSettings(const std::string& path, const MainSettings& settings, const CDeviceMap& devices,
                      UserProfile* profile, std::string* error);

// Reads the file into settings and devices (records are entered into the map; a device whose
// model no driver serves is kept unedited, see KeptDevice). A file that is there but cannot be
// read or makes no sense sets report.damaged. The administrator password comes from profile when given.
LoadReport LoadMainSettings(const std::string& path, const DriverLookup& drivers, const MainSettingsDefaults& defaults,
                            MainSettings& settings, CDeviceMap& devices, const UserProfile* profile);
void ReadMainSettings(const IniIndex& file, const DriverLookup& drivers, const MainSettingsDefaults& defaults,
                      MainSettings& settings, CDeviceMap& devices, LoadReport& report);

}  // namespace vg::config
