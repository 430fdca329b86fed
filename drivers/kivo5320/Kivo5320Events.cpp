// Alarm upload of the older cameras (BeginDefineEvent is the framework's).
#define VG_DRIVER_BUILD
#include "common/driverapi/DriverApi.h"
#include "drivers/framework/EventProgramming.h"
#include "drivers/kivo5320/Kivo5320AlarmForm.h"
#include "drivers/kivo5320/Kivo5320Model.h"

using vg::kivo5320::Driver;

// Only input 1 raises an alarm: another trigger keeps the definition as it was (host and port
// are taken always).
VG_EXPORT int DefineEvent(const char* trigger, const char* receiverHost, const char* receiverPort, const char*, int) {
    return vg::drv::DefineAlarmEvent(Driver().Pending(), trigger, receiverHost, receiverPort, 1);
}

VG_EXPORT int EndDefineEvent(const char* address, const char* user, const char* password) {
    if (!Driver().Ready()) return 0;
    return vg::kivo5320::ProgramAlarmUpload(vg::kivo5320::ThisModel().is5300, Driver().Pending(),
                                            vg::drv::CurrentUploadLogin(), address, user, password);
}
