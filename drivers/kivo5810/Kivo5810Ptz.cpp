// Pan/tilt/zoom of the heads on the video servers' serial ports, and the presets stored in the
// device.
#define VG_DRIVER_BUILD
#include "common/driverapi/DriverApi.h"
#include "drivers/framework/PtzHeads.h"
#include "drivers/framework/VideoServerPtz.h"
#include "drivers/kivo5810/Kivo5810Model.h"

using vg::kivo5810::Driver;

namespace {
// The device restarts after its pan/tilt drivers changed.
constexpr int kRebootWaitMs = 10000;
// Absolute moves address the server's four camera inputs (the one-channel model as well).
constexpr int kPtzCameras = 4;
}  // namespace

// Each export here that contacts the device first checks that the core is ready. Before that, the
// void calls do nothing, and the others return 0, or -1 for the preset list.
VG_EXPORT void MoveCamera2(const char* address, int camera, int direction) {
    if (Driver().Ready()) vg::drv::PtzMoveStep(address, camera, direction);
}

// The unnamed third argument is ignored; x and y are passed on as the point to centre on.
VG_EXPORT void PanTiltCamera2(const char* address, int camera, int, int x, int y) {
    if (Driver().Ready()) vg::drv::PtzCentreOn(address, camera, x, y);
}

// kPtzCameras is passed so that absolute moves address four inputs even on the one-channel model.
VG_EXPORT void PTZCamera(const char* address, int camera, int driverType, int pan, int tilt, int zoom) {
    if (Driver().Ready()) vg::drv::PtzMoveAbsolute(address, camera, driverType, pan, tilt, zoom, kPtzCameras);
}

VG_EXPORT void ZoomCamera2(const char* address, int camera, int, int zoom) {
    if (Driver().Ready()) vg::drv::PtzZoom(address, camera, zoom);
}

// When ready, returns the framework's result and lets it fill pan, tilt and zoom.
VG_EXPORT int GetPTZPos(const char* address, int camera, int driverType, int* pan, int* tilt, int* zoom) {
    if (!Driver().Ready()) return 0;
    return vg::drv::PtzQueryPosition(address, camera, driverType, pan, tilt, zoom);
}

// Needs neither the device nor the language library, so it answers even before the core is ready.
VG_EXPORT int QueryIsAbsolute(int driverType) { return vg::drv::PtzIsAbsolute(driverType); }

// Copies the head names into the caller's buffers without checking readiness.
VG_EXPORT int QueryPtzSupported(char* const* names) { return vg::drv::CopyPtzHeadNames(names); }

// kRebootWaitMs gives the framework the time the device needs to restart after its head drivers
// change.
VG_EXPORT void SetPanTiltDriver(const char* address, const char* user, const char* password, const int* portDrivers,
                                const int* cameraPorts, const int* cameraUnits) {
    if (Driver().Ready())
        vg::drv::PtzSetPanTiltDriver(address, user, password, portDrivers, cameraPorts, cameraUnits, kRebootWaitMs);
}

// -1 is returned only when the core is not ready; otherwise the framework's result is returned.
VG_EXPORT int QueryPresetPositions(const char* address, int camera, int maxCount, char* const* names) {
    if (!Driver().Ready()) return -1;
    return vg::drv::PtzQueryPresets(address, camera, maxCount, names);
}

VG_EXPORT int MoveToPresetPosition(const char* address, int camera, const char* presetName) {
    if (!Driver().Ready()) return 0;
    return vg::drv::PtzMoveToPreset(address, camera, presetName);
}
