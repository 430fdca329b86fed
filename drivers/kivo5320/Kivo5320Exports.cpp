// Exports of the older cameras Kivo5320 and Kivo5300, built from this one source with
// KIVO_OLD_MODEL set to 5320 or 5300.
#define VG_DRIVER_BUILD
#define VG_DRIVER_OWN_GETINFO
#include "common/driverapi/DriverApi.h"
#include "drivers/framework/DriverCore.h"
#include "drivers/kivo5320/Kivo5320Model.h"

#if KIVO_OLD_MODEL == 5300
constexpr bool kIs5300 = true;
#elif KIVO_OLD_MODEL == 5320
constexpr bool kIs5300 = false;
#else
#error "KIVO_OLD_MODEL must be 5320 or 5300"
#endif

// The library's single core, built on first call with the traits of the model chosen at compile
// time. Driver() and the exports below reach it only through here.
static vg::drv::DriverCore& Core() {
    static vg::drv::DriverCore core(vg::kivo5320::MakeTraits(kIs5300));
    return core;
}

// Runs when the library is loaded, so the core exists before any export is called.
__attribute__((constructor)) static void LoadDriver() { Core(); }

#include "drivers/framework/StandardExports.inc"

// Fixed answers for cameras with one input, one output, one audio input and no pan/tilt.
// QueryInterface is exported by the 5300 build only.
VG_DRIVER_CONSTANT(QueryNoInput, 1)
VG_DRIVER_CONSTANT(QueryNoOutput, 1)
VG_DRIVER_CONSTANT(QueryAudioInputs, 1)
VG_DRIVER_CONSTANT(QueryPtzPorts, 0)
VG_DRIVER_CONSTANT(QueryPtzMoveAdvanced, 0)
VG_DRIVER_CONSTANT(QueryPtzZoomRel, 0)
VG_DRIVER_CONSTANT(QuerySendFtp, 1)
VG_DRIVER_CONSTANT(QueryChangePorts, 1)
#if KIVO_OLD_MODEL == 5300
VG_DRIVER_CONSTANT(QueryInterface, 1)
#endif

namespace vg::kivo5320 {
drv::DriverCore& Driver() { return Core(); }
// Built once, from the same compile-time flag as the core.
const OldModel& ThisModel() {
    static const OldModel model = Model(kIs5300);
    return model;
}
}  // namespace vg::kivo5320

// Returns 1 while the core is not ready; otherwise the FTP reading decides, with the return codes
// of GetInfoByFtp.
VG_EXPORT int GetInfo(const char* address, const char* password, char* hwAddress, char* modelText) {
    if (!Core().Ready()) return 1;
    return vg::kivo5320::GetInfoByFtp(kIs5300, address, password, hwAddress, modelText);
}

VG_EXPORT void TriggerOutput(const char* address, const char* password, int output, int pulseMs) {
    Core().TriggerOutput(address, password, output, pulseMs);
}

VG_EXPORT int StartAudio(const VgAudioSink* sink, const char* address, const char* password, int channel) {
    return Core().StartAudio(sink, address, password, channel);
}

VG_EXPORT int StopAudio(const char* address, int channel) { return Core().StopAudio(address, channel); }

// These cameras have no pan/tilt/zoom: the exports accept their arguments and do nothing.
VG_EXPORT void MoveCamera2(const char*, int, int) {}
VG_EXPORT void PanTiltCamera2(const char*, int, int, int, int) {}
VG_EXPORT void ZoomCamera2(const char*, int, int, int) {}
VG_EXPORT void SetPanTiltDriver(const char*, const char*, const char*, const int*, const int*, const int*) {}
// Both answers report no support.
VG_EXPORT int QueryIsAbsolute(int) { return 0; }
VG_EXPORT int QueryPtzSupported(char* const*) { return 0; }
