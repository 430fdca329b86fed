// Pan/tilt/zoom of the head on the camera's serial ports: always camera 1 of ptz.cgi, pan and
// tilt on the callers' 180 scale as they are, and the choice of the external driver per port.
#define VG_DRIVER_BUILD
#include "common/driverapi/DriverApi.h"
#include "drivers/framework/PtzHeads.h"
#include "drivers/framework/VideoServerPtz.h"
#include "drivers/kivo5630/Kivo5630Model.h"
#include "drivers/kivo5630/Kivo5630PanTiltDriver.h"
#include "platform/Utf8Text.h"

using vg::kivo5630::Driver;

namespace {
const vg::drv::PtzScale kHead{180, 180, true};
constexpr int kRebootWaitMs = 10000;
}  // namespace

VG_EXPORT void MoveCamera2(const char* address, int, int direction) {
    if (!Driver().Ready()) return;
    const char* move = direction == 5 ? "zoomrel=wide" : direction == 6 ? "zoomrel=tele" : vg::drv::PtzDirectionQuery(direction);
    if (move) vg::drv::PtzSendQuery(address, std::string("camera=1&") + move, 1000);
}

VG_EXPORT void PanTiltCamera2(const char* address, int, int, int x, int y) {
    if (Driver().Ready()) vg::drv::PtzCentreOn(address, 1, x, y);
}

VG_EXPORT void PTZCamera(const char* address, int, int, int pan, int tilt, int zoom) {
    if (Driver().Ready()) vg::drv::PtzMoveAbsoluteScaled(address, 1, pan, tilt, zoom, kHead);
}

VG_EXPORT void ZoomCamera2(const char* address, int, int, int zoom) {
    if (Driver().Ready()) vg::drv::PtzZoomUnscaled(address, 1, zoom);
}

VG_EXPORT int GetPTZPos(const char* address, int, int, int* pan, int* tilt, int* zoom) {
    if (!Driver().Ready()) return 0;
    return vg::drv::PtzQueryPositionScaled(address, 1, kHead, pan, tilt, zoom);
}

VG_EXPORT int QueryIsAbsolute(int) { return 0; }

VG_EXPORT int QueryPtzSupported(char* const* names) {
    if (names == nullptr) return 0;
    for (int i = 0; i < vg::kivo5630::kPanTiltDriverCount; ++i)
        vg::CopyUtf8(names[i], VG_HEAD_NAME_BYTES, vg::kivo5630::PanTiltDriverName(i));
    return vg::kivo5630::kPanTiltDriverCount;
}

// The callers pass the camera's port and head unit as arrays of their cameras: the camera is
// element 0.
VG_EXPORT void SetPanTiltDriver(const char* address, const char* user, const char* password, const int* portDrivers,
                                const int* cameraPorts, const int* cameraUnits) {
    if (!Driver().Ready() || portDrivers == nullptr) return;
    vg::kivo5630::SetExternalPanTiltDrivers(address, user, password, portDrivers[0], portDrivers[1],
                                            cameraPorts ? cameraPorts[0] : 0, cameraUnits ? cameraUnits[0] : 0,
                                            kRebootWaitMs);
}
