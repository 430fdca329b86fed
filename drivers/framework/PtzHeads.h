#pragma once
// The pan/tilt heads a device's serial port can drive (the table behind QueryPtzSupported,
// QueryIsAbsolute and SetPanTiltDriver), their pan and tilt ranges, and the direction codes of
// the step moves. Shared by every model that drives heads through the device's "ptz.cgi".
#include <string>

namespace vg::drv {

struct PtzHead {
    const char* displayName;    // QueryPtzSupported
    const char* driverId;       // the device's pan/tilt driver (SetPanTiltDriver)
    const char* cameraIdField;  // appended to the camera's port post; null when none
    int absolute;               // QueryIsAbsolute
};

constexpr int kPtzHeadCount = 20;
// The head of a driver type; null outside 0..kPtzHeadCount-1.
const PtzHead* PtzHeadAt(int type);
// "none" for an unknown type.
const char* PtzDriverId(int type);
int PtzIsAbsolute(int type);
// Pan and tilt range of the head (the caller's scale is 180 for both).
void PtzRanges(int type, int* panRange, int* tiltRange);
// The camera-id field of a head for (camera, head unit id), "" when it has none.
std::string PtzCameraIdField(int type, int camera, int unit);
// Copies the display names into names[0..19] (VG_HEAD_NAME_BYTES each). Returns kPtzHeadCount.
int CopyPtzHeadNames(char* const* names);

// The query of a step-move direction code (1 up ... 11 down-right); null for other codes.
const char* PtzDirectionQuery(int code);

}  // namespace vg::drv
