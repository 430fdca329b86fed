// Exports of the one-channel pan/tilt/zoom camera Kivo5340: the video servers' family without
// audio, outputs and task-list events; its alarms are registered but not programmed into it.
#define VG_DRIVER_BUILD
#include "common/driverapi/DriverApi.h"
#include "drivers/framework/DriverCore.h"
#include "drivers/framework/EventProgramming.h"
#include "drivers/kivo5340/Kivo5340Model.h"

static vg::drv::DriverCore& Core() {
    static vg::drv::DriverCore core(vg::kivo5340::MakeTraits());
    return core;
}

__attribute__((constructor)) static void LoadDriver() { Core(); }

#include "drivers/framework/StandardExports.inc"

VG_DRIVER_CONSTANT(QueryNoInput, 0)
VG_DRIVER_CONSTANT(QueryPtzPorts, 1)
VG_DRIVER_CONSTANT(QueryPtzMoveAdvanced, 1)
VG_DRIVER_CONSTANT(QueryPtzZoomRel, 1)
VG_DRIVER_CONSTANT(QueryPTZPos, 1)
VG_DRIVER_CONSTANT(QuerySendFtp, 1)
VG_DRIVER_CONSTANT(QueryChangePorts, 1)
VG_DRIVER_CONSTANT(QueryIsPTZDevice, 1)

namespace vg::kivo5340 {
drv::DriverCore& Driver() { return Core(); }
}  // namespace vg::kivo5340

VG_EXPORT int DefineEvent(const char* trigger, const char* receiverHost, const char* receiverPort, const char*, int) {
    return vg::drv::DefineAlarmEvent(Core().Pending(), trigger, receiverHost, receiverPort, Core().Traits().inputs);
}

// The camera uploads no alarm images: nothing is programmed.
VG_EXPORT int EndDefineEvent(const char*, const char*, const char*) { return 1; }
