#pragma once
// The setup wizard's work with the device, without windows (it runs on a worker thread):
// identification (automatic through "Devprobe.dll" or by the chosen model's driver), the
// snapshot file of each camera, and the new device record with the wizard's defaults.
#include <array>
#include <memory>
#include <string>

#include "common/config/DeviceDriver.h"
#include "common/config/DeviceRecord.h"

namespace steward {

// The wizard's result, shared by its pages.
struct CDeviceSetupInfo {
    std::string IPAddress;  // dotted form
    int httpPort = 80;      // effective ports
    int ftpPort = 21;
    std::string Password;
    std::string type;        // device type text
    std::string identifier;  // 12 hexadecimal digits
    std::string Label;
    std::string Address() const;  // "%s:%d:%d" of address, FTP port, HTTP port
};

// What the labels page hands back: serial port types, per-camera head port and bus address,
// camera labels.
struct PtzAssignment {
    int Com1Driver = 0, Com2Driver = 0;
    std::array<int, vg::config::kMaxCameras> PtzDriver{}, PtzAddress{};
    std::array<std::string, vg::config::kMaxCameras> labels;
};

struct ProbeResult {
    bool ok = false;
    unsigned message = 0;  // the message to show on failure (0: none)
};

inline constexpr const char* kDevprobeLibrary = "Devprobe.dll";

// Identifies the device. automatic: "Devprobe.dll" of the program folder; else the driver whose
// type text is info.type. On success info.identifier and info.type are set; an identifier that
// is not 12 hexadecimal digits is a failed identification.
ProbeResult IdentifyDevice(CDeviceSetupInfo& info, bool automatic, const vg::config::CDeviceDriverList& drivers,
                           const std::string& programFolder);
// Fetches one small image per camera into "<programFolder><identifier>_<n>.jpg".
ProbeResult FetchSnapshots(const CDeviceSetupInfo& info, const vg::config::CDeviceDriverList& drivers,
                           const std::string& programFolder);

// The new device's record with the wizard's defaults for every camera.
std::unique_ptr<vg::config::CDeviceRecord> NewDeviceRecord(const CDeviceSetupInfo& info, const PtzAssignment& ptz,
                                                           const vg::config::CDeviceDriver* driver,
                                                           const std::string& programFolder);

}  // namespace steward
