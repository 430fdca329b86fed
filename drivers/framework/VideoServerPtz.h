#pragma once
// Pan/tilt/zoom through a device's "ptz.cgi" for heads on its serial ports: step moves, point
// and absolute moves, zoom, position query, presets stored in the device, and the choice of
// pan/tilt driver per serial port and camera.
#include <cstdint>
#include <string>
#include <vector>

namespace vg::drv {

void PtzMoveStep(const char* address, int camera, int direction);
void PtzCentreOn(const char* address, int camera, int x, int y);
// camera 1..maxCamera, else nothing is sent.
void PtzMoveAbsolute(const char* address, int camera, int driverType, int pan, int tilt, int zoom, int maxCamera);
void PtzZoom(const char* address, int camera, int zoom);
// 1 when the position was read (and the outputs set), 0 otherwise.
int PtzQueryPosition(const char* address, int camera, int driverType, int* pan, int* tilt, int* zoom);

// How a camera's own head maps the callers' scale (pan and tilt 0..180, zoom 0..999) to the
// device's: pan x panRange / 180, tilt x tiltRange / 180, zoom x 9999 / 999 when zoomScaled.
struct PtzScale {
    int panRange = 180;
    int tiltRange = 180;
    bool zoomScaled = true;
};
void PtzMoveAbsoluteScaled(const char* address, int camera, int pan, int tilt, int zoom, const PtzScale& scale);
int PtzQueryPositionScaled(const char* address, int camera, const PtzScale& scale, int* pan, int* tilt, int* zoom);
// Zoom sent as given (heads whose zoom already is on the device's scale).
void PtzZoomUnscaled(const char* address, int camera, int zoom);
// One ptz.cgi request of query (its reply unused).
void PtzSendQuery(const char* address, const std::string& query, uint32_t timeoutMs);

// The preset names of camera in a "root.PresetPos" reply, in ascending preset-number order.
// false when the reply does not have the expected form.
bool ParsePresetList(const std::string& reply, int camera, std::vector<std::string>* names);
// QueryPresetPositions: number of names copied into names (buffers of VG_PRESET_NAME_BYTES), -1
// failure. A name of more than VG_PRESET_NAME_LETTERS letters is left out (said on standard
// error), never cut.
int PtzQueryPresets(const char* address, int camera, int maxCount, char* const* names);
// MoveToPresetPosition: 1 the device accepted the request, 0 failure.
int PtzMoveToPreset(const char* address, int camera, const char* presetName);

// SetPanTiltDriver. rebootWaitMs: how long to wait for the device's restart when something was
// changed (10000 for the exports).
void PtzSetPanTiltDriver(const char* address, const char* user, const char* password, const int* portDrivers,
                         const int* cameraPorts, const int* cameraUnits, int rebootWaitMs);

}  // namespace vg::drv
