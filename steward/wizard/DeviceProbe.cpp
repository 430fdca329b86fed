/*
 * Carries out the device side of the setup wizard without any windows. IdentifyDevice fills the
 * identifier and type text of a CDeviceSetupInfo, either through GetInfo of the probe library in
 * the program folder or through the GetInfo of the driver named by info.type. FetchSnapshots then
 * uses that identifier and type to write one JPEG per camera into the program folder.
 * NewDeviceRecord turns the finished info and the labels page's assignment into a device record.
 * Each step reports a ProbeResult, where message 0 means nothing is shown.
 */
#include "steward/wizard/DeviceProbe.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/config/ConfigText.h"
#include "platform/DynamicLibrary.h"
#include "steward/core/StewardStrings.h"

namespace steward {

using vg::config::CDeviceDriver;
using vg::config::CDeviceRecord;

std::string CDeviceSetupInfo::Address() const {
    return IPAddress + ":" + std::to_string(ftpPort) + ":" + std::to_string(httpPort);
}

namespace {
using DevprobeGetInfo = int (*)(const char*, int, int, const char*, char*, char*);

ProbeResult Fail(unsigned message) { return {false, message}; }
}  // namespace

ProbeResult IdentifyDevice(CDeviceSetupInfo& info, bool automatic, const vg::config::CDeviceDriverList& drivers,
                           const std::string& programFolder) {
    // Zero-filled 512-byte buffers that either GetInfo writes the identifier and type text into.
    std::vector<char> id(512, '\0'), type(512, '\0');
    if (automatic) {
        vg::DynamicLibrary probe;
        // A probe library that cannot be loaded fails without a message (0).
        if (!probe.Load(programFolder + kDevprobeLibrary)) return Fail(0);
        auto getInfo = probe.Function<DevprobeGetInfo>("GetInfo");
        if (!getInfo) return {true, 0};  // a probe without GetInfo leaves the result as it is
        // This GetInfo reports success with a nonzero return, unlike the driver's GetInfo below,
        // where 0 is success.
        if (getInfo(info.IPAddress.c_str(), info.ftpPort, info.httpPort, info.Password.c_str(), id.data(), type.data()) == 0)
            return Fail(str::kAutoIdentifyFailed);
        // Forces a terminator into the last byte, so a reply that fills all 512 bytes still reads
        // as a string of at most 511 characters.
        id.back() = type.back() = '\0';
        if (!vg::config::IsDeviceIdentifier(id.data())) return Fail(str::kAutoIdentifyFailed);
        info.identifier = id.data();
        info.type = type.data();
        return {true, 0};
    }
    // For a manual choice, the driver is found by the type text the identification page put in
    // info.type. A missing driver or a missing GetInfo fails with no message.
    const CDeviceDriver* driver = drivers.FindByTypeName(info.type);
    if (!driver || !driver->fn.GetInfo) return Fail(0);
    if (driver->fn.GetInfo(info.Address().c_str(), info.Password.c_str(), id.data(), type.data()) != 0)
        return Fail(str::kModelIdentifyFailed);
    id.back() = type.back() = '\0';
    // The identifier becomes a file and section name: only 12 hexadecimal digits pass.
    if (!vg::config::IsDeviceIdentifier(id.data())) return Fail(str::kModelIdentifyFailed);
    info.identifier = id.data();
    info.type = type.data();
    return {true, 0};
}

ProbeResult FetchSnapshots(const CDeviceSetupInfo& info, const vg::config::CDeviceDriverList& drivers,
                           const std::string& programFolder) {
    const CDeviceDriver* driver = drivers.FindByTypeName(info.type);
    // Any missing entry point or invalid identifier fails with the snapshot message before any
    // connection is opened.
    if (!driver || !driver->fn.OpenConnection || !driver->fn.GetImage2) return Fail(str::kSnapshotFailed);
    // The identifier becomes part of each file name below, so it is checked again here.
    if (!vg::config::IsDeviceIdentifier(info.identifier)) return Fail(str::kSnapshotFailed);
    const std::string address = info.Address();
    const int cameras = driver->NumberOfCameras();
    // Cameras are numbered from 1 to the driver's camera count. With a count of 0 nothing is
    // fetched and the result is still success.
    for (int n = 1; n <= cameras; ++n) {
        // A failed connection ends the whole fetch, and the snapshot files already written for
        // lower camera numbers stay.
        if (driver->fn.OpenConnection(address.c_str(), info.Password.c_str(), 1, n) == 0) return Fail(str::kSnapshotFailed);
        unsigned char* image = nullptr;
        // GetImage2 hands back a buffer and its byte length. The buffer is released with std::free
        // below, whether or not a file was written.
        const int length = driver->fn.GetImage2(address.c_str(), n, &image);
        if (length > 0 && image) {
            const std::string path = programFolder + info.identifier + "_" + std::to_string(n) + ".jpg";
            // A picture that cannot be written is skipped, as one that cannot be fetched.
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(image, 1, static_cast<size_t>(length), f);
                std::fclose(f);
            }
        }
        std::free(image);
        if (driver->fn.CloseConnection2) driver->fn.CloseConnection2(address.c_str(), n);
    }
    return {true, 0};
}

std::unique_ptr<CDeviceRecord> NewDeviceRecord(const CDeviceSetupInfo& info, const PtzAssignment& ptz,
                                               const CDeviceDriver* driver, const std::string& programFolder) {
    auto r = std::make_unique<CDeviceRecord>();
    r->Com1Driver = ptz.Com1Driver;
    r->Com2Driver = ptz.Com2Driver;
    // Each Default flag is set only when the effective port equals the standard one (21 or 80),
    // however that port was chosen.
    r->DefaultFtpPort = info.ftpPort == 21;
    r->DefaultHttpPort = info.httpPort == 80;
    r->FtpPort = info.ftpPort;
    r->HttpPort = info.httpPort;
    r->IPAddress = info.IPAddress;
    r->Label = info.Label;
    r->identifier = info.identifier;
    r->Password = info.Password;
    r->Username = "root";
    r->driver = driver;
    // Every one of the kMaxCameras slots gets the labels page's values and the same defaults,
    // whatever the driver's camera count.
    for (size_t i = 0; i < vg::config::kMaxCameras; ++i) {
        auto& c = r->cameras[i];
        c.Label = ptz.labels[i];
        c.PtzDriver = ptz.PtzDriver[i];
        c.PtzAddress = ptz.PtzAddress[i];
        c.ArchiveDb = 0;
        c.ArchiveDays = 0;
        c.DatabasePath = programFolder;
        c.Halfsize = 1;
        c.DbSaveMode = 0;
        c.DbPreSecs = 5;
        c.DbLimitType = 0;
        c.DbLimitCount = 10000;
        c.TimeLapseMode = 2;
        c.TimeLapse = 1;
        c.FPSMode = 2;
        c.FPS = 4;
        c.NoiseSensitivity = 40;
        c.MotionSensitivity = 640;
        c.ShowMotion = 0;
        c.MotionUpdate = 0;
        c.MotionColor = 0x00FF00;
        c.RegionColor = 0xFF0000;
        c.grid.Fill(true);
    }
    // A device with its own head gets the built-in head setup after the per-camera PTZ values
    // above have been copied.
    if (driver && driver->IsPtzDevice()) r->SetBuiltInHead();
    return r;
}

}  // namespace steward
