#pragma once
// The recorder's own readers of the main settings file "Vigilor2.ini" (General, Screen, Devices
// and Cameras) with the recorder's defaults. Lookups ignore the case of sections and keys, since
// the administration program spells some keys differently (SendSMSOnFailure).
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/Profile.h"

namespace vg {

class UserProfile;

inline constexpr const char* kMainSettingsFile = "Vigilor2.ini";
inline constexpr const char* kNoDevice = "000000000000";
// The registry key and profile name the recorder reads its per-user values under.
inline constexpr const char* kCompanyKey = "Kivo Vazivazevoveze";
inline constexpr const char* kProfileName = "Kivo Camera Recorder";

struct GeneralSettings {
    int disableScreenUpdate = 0;  // [Screen], read with the general values
    int enableProtection = 0;
    std::string adminPassword;    // per-user profile, [General], stored enciphered
    int enableStartup = 0;
    int enableShutdown = 0;
    int enableManual = 0;
    int enableBrowser = 0;
    int enablePtz = 0;
    int enableQuick = 0;
    std::string logPath;
    int logDays = 0;
    int hotSpotAlert = 0;
    int archiveEnabled = 0;
    int archiveHour = 0;
    int archiveMinute = 0;
    int alertPort = 1234;
    int ftpPort = 21;
    int smtpPort = 25;
    int pollingFrequency = 10;
    int updateClock = 3600;       // per-user profile, [General]
    int useUdpMon = 0;
    int sendEmailOnFailure = 1;
    int sendSmsOnFailure = 1;
    int archiveMaxAge = -1;
};

// registry may be null (then AdminPassword and UpdateClock keep their defaults).
GeneralSettings ReadGeneralSettings(const ProfileFile& ini, const UserProfile* registry);

// The next daily archive moment: today at hour:minute:00 local time, or tomorrow when that has
// passed already (at or before now).
time_t NextArchiveTime(time_t now, int hour, int minute);

struct ScreenSettings {
    int width = 1;          // columns
    int height = 1;         // rows
    int hotSpotMode = 0;    // 0 none, 1 block inside the grid, 2 on the second monitor
    int hotSpotWidth = 1;
    int hotSpotHeight = 1;
    int dualScreenSupport = 0;
};

// Largest grid the monitor keys can fill (MonitorDevice01 to MonitorDevice25).
inline constexpr int kMaxGridSide = 5;
inline constexpr int kMaxMonitorCells = 25;
inline constexpr int kMaxAttachedCameras = 16;

// Values are clamped to what the layout can draw: 1 to 5 columns and rows, a hot spot of at
// least one cell and at most the grid.
ScreenSettings ReadScreenSettings(const ProfileFile& ini);

// A configured device the recorder will load: its section (12 hex digits) and driver model.
struct DeviceRef {
    std::string section;
    int deviceId = 0;
};

// Devices of [Devices] that some monitor cell shows and whose driver is loaded, in file order,
// each section once; the "no device" placeholder is never one. Device counts beyond what a file
// can sensibly hold are cut at kMaxDevices.
inline constexpr int kMaxDevices = 99999;  // "Device%-5d": five digits
std::vector<DeviceRef> ReadDevices(const ProfileFile& ini, const std::function<bool(int deviceId)>& driverLoaded);

// What one tile shows.
struct TileCamera {
    std::string section;     // kNoDevice when the tile stays empty
    int camera = 1;          // 1-based camera number within the device
    int deviceId = 0;
    bool attached = false;   // a camera with a loaded driver is attached to this tile
};

// The cameras of the first tileCount tiles. At most 16 cameras are attached; a tile whose
// device is "000000000000" or whose driver is not loaded stays empty.
std::vector<TileCamera> ReadCameraLayout(const ProfileFile& ini, int tileCount,
                                         const std::function<bool(int deviceId)>& driverLoaded);

}  // namespace vg
