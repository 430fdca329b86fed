/*
 * Checks a device against the dialog's values through the chosen model's driver: GetInfo must
 * succeed and report the expected identifier, then FetchSnapshots fills the camera snapshots.
 * ChangeDevicePassword always names the user "root".
 */
#include "steward/device/DeviceCheck.h"

#include <strings.h>

namespace steward {

std::string SnapshotPath(const std::string& programFolder, const std::string& identifier, int n) {
    return programFolder + identifier + "_" + std::to_string(n) + ".jpg";
}

unsigned CheckDevice(const vg::config::CDeviceDriver& driver, const CDeviceSetupInfo& info,
                     const vg::config::CDeviceDriverList& drivers, const std::string& programFolder) {
    char identifier[512] = {};
    char typeText[512] = {};
    const std::string address = info.Address();
    if (!driver.fn.GetInfo || driver.fn.GetInfo(address.c_str(), info.Password.c_str(), identifier, typeText) != 0)
        return 232;
    // Whatever GetInfo wrote, the identifier ends at the buffer's last byte.
    identifier[sizeof identifier - 1] = '\0';
    if (strcasecmp(identifier, info.identifier.c_str()) != 0) return 180;
    // A copy carrying the driver's type name, so the caller's info is left as it was.
    CDeviceSetupInfo snapshots = info;
    snapshots.type = driver.TypeName();
    const ProbeResult fetched = FetchSnapshots(snapshots, drivers, programFolder);
    return fetched.ok ? 0 : 262;
}

bool ChangeDevicePassword(const vg::config::DriverExports& fn, const std::string& address,
                          const std::string& oldPassword, const std::string& newPassword) {
    return fn.ChangePassword &&
           fn.ChangePassword(address.c_str(), "root", oldPassword.c_str(), newPassword.c_str()) != 0;
}

}  // namespace steward
