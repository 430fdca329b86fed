#pragma once
// The traits of the video-server models Kivo5810 (4 channels) and Kivo5811 (1 channel).
#include "drivers/framework/DriverCore.h"
#include "drivers/framework/ModelTraits.h"

namespace vg::kivo5810 {

drv::ModelTraits MakeTraits(int channels);
// The library's driver core (defined by the export file).
drv::DriverCore& Driver();

}  // namespace vg::kivo5810
