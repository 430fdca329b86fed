// Pan/tilt/zoom of the camera's built-in head: pan 0..100 and tilt 0..30 on the device for the
// callers' 0..180, zoom 0..9999 for 0..999; step moves, zoom and presets as the video servers.
#define VG_DRIVER_BUILD
#include "common/driverapi/DriverApi.h"
#include "drivers/framework/VideoServerPtz.h"
#include "drivers/kivo5340/Kivo5340Model.h"
#include "platform/Utf8Text.h"

using vg::kivo5340::Driver;

namespace {
// Device ranges for the shared scaled helpers: caller pan 90 becomes 50 of 100, and caller tilt 90
// becomes 15 of 30.
const vg::drv::PtzScale kHead{100, 30, true};
}

// Each export does nothing when the driver core is not ready. Those with results then return 0, or
// -1 for the preset list.
VG_EXPORT void MoveCamera2(const char* address, int camera, int direction) {
    if (Driver().Ready()) vg::drv::PtzMoveStep(address, camera, direction);
}

// The unnamed int is not used.
VG_EXPORT void PanTiltCamera2(const char* address, int camera, int, int x, int y) {
    if (Driver().Ready()) vg::drv::PtzCentreOn(address, camera, x, y);
}

VG_EXPORT void PTZCamera(const char* address, int camera, int, int pan, int tilt, int zoom) {
    if (Driver().Ready()) vg::drv::PtzMoveAbsoluteScaled(address, camera, pan, tilt, zoom, kHead);
}

VG_EXPORT void ZoomCamera2(const char* address, int camera, int, int zoom) {
    if (Driver().Ready()) vg::drv::PtzZoom(address, camera, zoom);
}

// Reads the position back through the same scale, so a device pan of 50 returns 90.
VG_EXPORT int GetPTZPos(const char* address, int camera, int, int* pan, int* tilt, int* zoom) {
    if (!Driver().Ready()) return 0;
    return vg::drv::PtzQueryPositionScaled(address, camera, kHead, pan, tilt, zoom);
}

VG_EXPORT int QueryIsAbsolute(int) { return 1; }

// names needs at least two buffers of VG_HEAD_NAME_BYTES; null gives 0 entries.
VG_EXPORT int QueryPtzSupported(char* const* names) {
    if (names == nullptr) return 0;
    vg::CopyUtf8(names[0], VG_HEAD_NAME_BYTES, "Disabled");
    vg::CopyUtf8(names[1], VG_HEAD_NAME_BYTES, "Enabled");
    return 2;
}

// The head is built in: there is no pan/tilt driver to choose.
VG_EXPORT void SetPanTiltDriver(const char*, const char*, const char*, const int*, const int*, const int*) {}

VG_EXPORT int QueryPresetPositions(const char* address, int camera, int maxCount, char* const* names) {
    if (!Driver().Ready()) return -1;
    return vg::drv::PtzQueryPresets(address, camera, maxCount, names);
}

VG_EXPORT int MoveToPresetPosition(const char* address, int camera, const char* presetName) {
    if (!Driver().Ready()) return 0;
    return vg::drv::PtzMoveToPreset(address, camera, presetName);
}
