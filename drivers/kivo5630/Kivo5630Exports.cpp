// Exports of Kivo5630: the video servers' family without task-list events and presets.
#define VG_DRIVER_BUILD
#include "common/driverapi/DriverApi.h"
#include "drivers/framework/DriverCore.h"
#include "drivers/kivo5630/Kivo5630Model.h"

// Built from the model's traits on the first call and then shared by every export and by Driver().
static vg::drv::DriverCore& Core() {
    static vg::drv::DriverCore core(vg::kivo5630::MakeTraits());
    return core;
}

// Runs when the library is loaded, so the core is built before any export is called.
__attribute__((constructor)) static void LoadDriver() { Core(); }

#include "drivers/framework/StandardExports.inc"

// Fixed answers to the capability queries; the test reads each one back through the loaded
// library.
VG_DRIVER_CONSTANT(QueryNoInput, 1)
VG_DRIVER_CONSTANT(QueryNoOutput, 1)
VG_DRIVER_CONSTANT(QueryAudioInputs, 1)
VG_DRIVER_CONSTANT(QueryPtzPorts, 2)
VG_DRIVER_CONSTANT(QueryPtzMoveAdvanced, 1)
VG_DRIVER_CONSTANT(QueryPtzZoomRel, 1)
VG_DRIVER_CONSTANT(QueryPTZPos, 0)
VG_DRIVER_CONSTANT(QuerySendFtp, 1)
VG_DRIVER_CONSTANT(QueryChangePorts, 1)

namespace vg::kivo5630 {
// Hands the other files of the driver the same core the exports use.
drv::DriverCore& Driver() { return Core(); }
}  // namespace vg::kivo5630

// Forwards to the core, which sends the model's output action text.
VG_EXPORT void TriggerOutput(const char* address, const char* password, int output, int pulseMs) {
    Core().TriggerOutput(address, password, output, pulseMs);
}

VG_EXPORT int StartAudio(const VgAudioSink* sink, const char* address, const char* password, int channel) {
    return Core().StartAudio(sink, address, password, channel);
}

VG_EXPORT int StopAudio(const char* address, int channel) { return Core().StopAudio(address, channel); }
