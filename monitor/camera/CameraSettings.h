#pragma once
// What the recorder reads of one camera from the main settings file and "Regions.ini", with
// the recorder's defaults, and the values derived from them (device address, frame interval,
// motion regions). The camera channel keeps the result.
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/camera/MotionDetector.h"
#include "platform/Profile.h"

namespace vg {

struct CameraSettings {
    // Device section
    std::string deviceLabel;   // the device's display name ("Label"), as UTF-8
    std::string cameraLabel;   // "Label%d", as UTF-8
    int dbRepairStrategy = 0;
    std::string host = "0.0.0.0";
    int ftpPort = 0;
    int httpPort = 0;
    int defaultFtpPort = 1;
    int defaultHttpPort = 1;
    std::string username = "0.0.0.0";
    std::string password = "0.0.0.0";
    int com1Driver = 0;
    int com2Driver = 0;
    // Camera keys
    int halfsize = 0;
    // The camera's database root, read whole; empty when the settings give none or give one
    // that cannot be used whole (databaseRootRefusal says why): nothing is made or recorded in a
    // folder the administrator did not name.
    std::string databasePath;
    std::string databaseRootRefusal;
    int archiveDb = 0;
    int dbLimitType = 0;
    int dbLimitCount = 0;
    int dbSaveMode = 0;
    int dbPreSecs = 0;
    int timeLapseMode = 0;
    int timeLapse = 0;
    int fpsMode = 0;
    int fps = 0;
    int noiseSensitivity = 0;
    int motionSensitivity = 0;
    int showMotion = 0;
    int motionUpdate = 0;
    uint32_t motionColor = 0;
    int showRegions = 0;
    uint32_t regionColor = 0;
    int ptzDriverPort = 0;   // PtzDriver%d as read
    int ptzAddress = 0;
    std::string eventNameStart;
    std::string eventNameStop;
    std::vector<std::string> outputsManual;  // output names, resolved against the output actions
    std::vector<std::string> outputsMotion;
    int audioSupport = 0;
    int audioAgeMins = 120;
    int ipixEnabled = 0;     // the device switch and the camera's, both needed
    int ipixCx = 0, ipixCy = 0, ipixRx = 0, ipixRy = 0;

    // Derived
    std::string address;                 // "%s:%d:%d", a default port written as 0
    int64_t frameIntervalMs = 0;         // 0: as fast as the device answers
    int ptzDriver = 0;                   // Com1Driver, Com2Driver or 0
    std::vector<MotionRegion> regions;
    bool wholeFrame = false;

    // The prefix of the camera's log entries: "[<device label>] <camera label>".
    std::string LogPrefix() const { return "[" + deviceLabel + "] " + cameraLabel; }
    // "<DatabasePath>/<section>_<camera>/": the camera's database folder, where its audio archive
    // lives beside its images (CameraFolders.h). Empty without a database root.
    std::string AudioFolder(const std::string& section, int camera) const;
    MotionSettings Motion() const;
};

// Counts read from a file are clamped, so a damaged file cannot make the reader loop for ever.
inline constexpr int kMaxOutputEntries = 256;
inline constexpr int kMaxRegionEntries = 32 * 32;

// section: the device's section name (its 12-hex identifier); camera counts from 1.
CameraSettings ReadCameraSettings(const ProfileFile& mainSettings, const ProfileFile& regionsFile,
                                  const std::string& section, int camera);

// The frame interval in milliseconds from the frame-rate keys.
int64_t FrameIntervalMs(int fps, int fpsMode, int timeLapse, int timeLapseMode);

// "%s:%d:%d" of host and ports; a port whose default flag is set is written as 0.
std::string DeviceAddressText(const std::string& host, int ftpPort, int httpPort, int defaultFtp, int defaultHttp);

// Reads the section's motion regions into settings (regions and whole-frame flag).
void ReadMotionRegions(const ProfileFile& regionsFile, const std::string& regionSection, CameraSettings* settings);

}  // namespace vg
