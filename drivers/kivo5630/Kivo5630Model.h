#pragma once
// The traits of Kivo5630, the one-channel camera whose pan/tilt head is driven by one of eight
// external serial drivers inside the camera.
#include <string>

#include "drivers/framework/DriverCore.h"
#include "drivers/framework/ModelTraits.h"

namespace vg::kivo5630 {

drv::ModelTraits MakeTraits();
// The library's driver core (defined by the export file).
drv::DriverCore& Driver();

// The camera's external pan/tilt drivers (QueryPtzSupported order).
constexpr int kPanTiltDriverCount = 8;
const char* PanTiltDriverName(int type);   // display name; null outside the table
const char* PanTiltDriverId(int type);     // the camera's driver id; "none" outside the table
// The camera-id field of a driver type for (camera, head unit id); "" for none.
std::string PanTiltCameraIdField(int type, int camera, int unit);

}  // namespace vg::kivo5630
