// Exports of the video-server drivers Kivo5810 (four channels) and Kivo5811 (one channel), built
// from this one source with KIVO_CHANNELS set to 4 or 1.
#define VG_DRIVER_BUILD
#include "common/driverapi/DriverApi.h"
#include "drivers/framework/DriverCore.h"
#include "drivers/kivo5810/Kivo5810Model.h"

#ifndef KIVO_CHANNELS
#error "KIVO_CHANNELS must be 4 (Kivo5810) or 1 (Kivo5811)"
#endif

static vg::drv::DriverCore& Core() {
    static vg::drv::DriverCore core(vg::kivo5810::MakeTraits(KIVO_CHANNELS));
    return core;
}

// Build the core (and load the language library) when the library is loaded, as the
// application object is.
__attribute__((constructor)) static void LoadDriver() { Core(); }

#include "drivers/framework/StandardExports.inc"

VG_DRIVER_CONSTANT(QueryNoInput, 4)
VG_DRIVER_CONSTANT(QueryNoOutput, 1)
VG_DRIVER_CONSTANT(QueryAudioInputs, 1)
VG_DRIVER_CONSTANT(QueryPtzPorts, 1)
VG_DRIVER_CONSTANT(QueryPtzMoveAdvanced, 1)
VG_DRIVER_CONSTANT(QueryPtzZoomRel, 1)
VG_DRIVER_CONSTANT(QueryPTZPos, 1)
VG_DRIVER_CONSTANT(QuerySendFtp, 1)
VG_DRIVER_CONSTANT(QueryChangePorts, 1)

VG_EXPORT void TriggerOutput(const char* address, const char* password, int output, int pulseMs) {
    Core().TriggerOutput(address, password, output, pulseMs);
}

namespace vg::kivo5810 {
// For the model's other export files (event programming, pan/tilt/zoom, settings dialog).
drv::DriverCore& Driver() { return Core(); }
}  // namespace vg::kivo5810

VG_EXPORT int StartAudio(const VgAudioSink* sink, const char* address, const char* password, int channel) {
    return Core().StartAudio(sink, address, password, channel);
}

VG_EXPORT int StopAudio(const char* address, int channel) { return Core().StopAudio(address, channel); }
