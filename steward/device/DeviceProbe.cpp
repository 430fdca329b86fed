/*
 * Loads Devprobe.dll on each identification and calls its GetInfo; the other functions work
 * through a driver's exports. CheckDevice calls the driver's GetInfo, compares identifiers and
 * then runs FetchSnapshots. FetchSnapshots walks cameras 1 to the given count and writes each
 * image to the path SnapshotPath builds.
 */
#include "steward/device/DeviceProbe.h"

#include <strings.h>

#include <cstdlib>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "platform/Profile.h"

namespace steward {

namespace {
using PfnDevprobeGetInfo = int (*)(const char* host, int ftpPort, int httpPort, const char* password, char* identifier,
                                   char* typeText);
}  // namespace

DevprobeResult IdentifyWithDevprobe(const std::string& host, int ftpPort, int httpPort, const std::string& password,
                                    size_t bufferSize) {
    DevprobeResult result;
    vg::DynamicLibrary library;
    // No library, or no GetInfo export, leaves the status Missing.
    if (!library.Load("Devprobe.dll")) return result;
    auto getInfo = library.Function<PfnDevprobeGetInfo>("GetInfo");
    if (!getInfo) return result;
    std::vector<char> identifier(bufferSize, '\0'), typeText(bufferSize, '\0');
    const int found = getInfo(host.c_str(), ftpPort, httpPort, password.c_str(), identifier.data(), typeText.data());
    identifier.back() = typeText.back() = '\0';  // whatever the library wrote, the texts end here
    // Here non-zero means identified; the driver's GetInfo below reports success with 0.
    result.status = found ? DevprobeResult::Found : DevprobeResult::Failed;
    if (found) {
        result.identifier = identifier.data();
        result.typeText = typeText.data();
    }
    return result;
}

std::string SnapshotPath(const std::string& programFolder, const std::string& identifier, int n) {
    return programFolder + identifier + "_" + std::to_string(n) + ".jpg";
}

unsigned FetchSnapshots(const vg::config::DriverExports& fn, int cameras, const std::string& address,
                        const std::string& password, const std::string& identifier, const std::string& programFolder) {
    // A count of 0 or less fetches nothing and returns 0.
    for (int n = 1; n <= cameras; ++n) {
        // The first camera that cannot be opened stops the loop with 262; snapshots already
        // written stay.
        if (!fn.OpenConnection || !fn.OpenConnection(address.c_str(), password.c_str(), 1, n)) return 262;
        unsigned char* image = nullptr;
        // Without GetImage2 the length is 0 and the file is not touched.
        const int length = fn.GetImage2 ? fn.GetImage2(address.c_str(), n, &image) : 0;
        if (length > 0 && image)
            vg::WriteFileAtomically(SnapshotPath(programFolder, identifier, n),
                                    std::string(reinterpret_cast<const char*>(image), static_cast<size_t>(length)));
        // Freed whether or not it was written; free of a null pointer does nothing.
        std::free(image);
        if (fn.CloseConnection2) fn.CloseConnection2(address.c_str(), n);
    }
    return 0;
}

unsigned CheckDevice(const vg::config::DriverExports& fn, int cameras, const std::string& address,
                     const std::string& password, const std::string& expectedIdentifier,
                     const std::string& programFolder) {
    char identifier[256] = {};
    char typeText[256] = {};
    if (!fn.GetInfo || fn.GetInfo(address.c_str(), password.c_str(), identifier, typeText) != 0) return 232;
    identifier[sizeof identifier - 1] = '\0';
    if (strcasecmp(identifier, expectedIdentifier.c_str()) != 0) return 180;
    // Snapshots are filed under the expected identifier as given, whatever case the device
    // reported.
    return FetchSnapshots(fn, cameras, address, password, expectedIdentifier, programFolder);
}

bool ChangeDevicePassword(const vg::config::DriverExports& fn, const std::string& address,
                          const std::string& oldPassword, const std::string& newPassword) {
    // A driver without ChangePassword gives false without a call.
    return fn.ChangePassword &&
           fn.ChangePassword(address.c_str(), "root", oldPassword.c_str(), newPassword.c_str()) != 0;
}

}  // namespace steward
