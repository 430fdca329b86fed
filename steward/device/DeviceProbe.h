#pragma once
// Talking to a device while its settings are edited: identification through the outside
// "Devprobe.dll" or through the model's driver, the snapshot files of its cameras, and the
// change of its password. Every call may block on the network: windows run them on a worker
// thread.
#include <string>

#include "common/config/DeviceDriver.h"

namespace steward {

// "Devprobe.dll" of the program folder: GetInfo(host, FTP port, HTTP port, password,
// identifier buffer, type buffer), non-zero when it identified the device.
struct DevprobeResult {
    enum Status { Missing, Failed, Found };  // Missing: the library or its export is absent
    Status status = Missing;
    std::string identifier;
    std::string typeText;
};
DevprobeResult IdentifyWithDevprobe(const std::string& host, int ftpPort, int httpPort, const std::string& password,
                                    size_t bufferSize = 256);

// The snapshot file of camera number n (from 1): programFolder + identifier + "_n.jpg".
std::string SnapshotPath(const std::string& programFolder, const std::string& identifier, int n);

// For n = 1 .. cameras: opens the camera (small image), fetches one image into its snapshot file
// (replacing it) and closes it. 0, or message 262 when a camera cannot be opened (an image that
// does not come or cannot be written is skipped).
unsigned FetchSnapshots(const vg::config::DriverExports& fn, int cameras, const std::string& address,
                        const std::string& password, const std::string& identifier, const std::string& programFolder);

// The checks of a device's settings before they are kept: the driver must identify the device at
// address ("host:ftp:http") as the identifier expected (compared without regard to case), then
// every camera gives its snapshot. 0, or message 232 (not identified), 180 (another identifier),
// 262 (a camera cannot be opened).
unsigned CheckDevice(const vg::config::DriverExports& fn, int cameras, const std::string& address,
                     const std::string& password, const std::string& expectedIdentifier,
                     const std::string& programFolder);

// The driver's ChangePassword for user "root"; true when the device took the new password.
bool ChangeDevicePassword(const vg::config::DriverExports& fn, const std::string& address,
                          const std::string& oldPassword, const std::string& newPassword);

}  // namespace steward
