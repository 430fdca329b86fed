#pragma once
// The device settings dialog's work with the device, without windows (it runs on a worker
// thread): the check before new settings are kept, and the change of the device's password.
#include <string>

#include "common/config/DeviceDriver.h"
#include "steward/wizard/DeviceProbe.h"

namespace steward {

// The snapshot file of camera number n (from 1): programFolder + identifier + "_n.jpg".
std::string SnapshotPath(const std::string& programFolder, const std::string& identifier, int n);

// The driver of the chosen model must identify the device at info's address as info.identifier
// (compared without regard to case), then every camera gives its snapshot. 0, or message 232
// (not identified), 180 (another identifier), 262 (a camera cannot be opened).
unsigned CheckDevice(const vg::config::CDeviceDriver& driver, const CDeviceSetupInfo& info,
                     const vg::config::CDeviceDriverList& drivers, const std::string& programFolder);

// The driver's ChangePassword for user "root" at address ("host:ftp:http"); true when the device
// took the new password.
bool ChangeDevicePassword(const vg::config::DriverExports& fn, const std::string& address,
                          const std::string& oldPassword, const std::string& newPassword);

}  // namespace steward
