#pragma once
// The traits of the one-channel pan/tilt/zoom camera Kivo5340.
#include "drivers/framework/DriverCore.h"
#include "drivers/framework/ModelTraits.h"

namespace vg::kivo5340 {

drv::ModelTraits MakeTraits();
// The library's driver core (defined by the export file).
drv::DriverCore& Driver();

}  // namespace vg::kivo5340
