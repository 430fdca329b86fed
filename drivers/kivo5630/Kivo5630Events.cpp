// Alarm upload of Kivo5630: the camera's one input makes it upload an image to the recorder's
// FTP event receiver. The settings go through the server-manager form; the camera's script
// generator turns them into its task list.
#define VG_DRIVER_BUILD
#include "common/driverapi/DriverApi.h"
#include "drivers/framework/EventProgramming.h"
#include "drivers/kivo5630/Kivo5630AlarmForm.h"
#include "drivers/kivo5630/Kivo5630Model.h"

using vg::kivo5630::Driver;

VG_EXPORT int DefineEvent(const char* trigger, const char* receiverHost, const char* receiverPort, const char*, int) {
    return vg::drv::DefineAlarmEvent(Driver().Pending(), trigger, receiverHost, receiverPort, 1);
}

VG_EXPORT int EndDefineEvent(const char* address, const char*, const char* password) {
    if (!Driver().Ready()) return 0;
    return vg::kivo5630::ProgramAlarmUpload(Driver().Pending(), vg::drv::CurrentUploadLogin(), address, password);
}
