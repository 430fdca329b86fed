#pragma once
// Alarm upload of the older cameras: one of two form sets, chosen by the firmware release. Every
// call posts (the camera's present settings cannot be read back).
#include <string>

#include "drivers/framework/DriverCore.h"
#include "drivers/framework/EventProgramming.h"

namespace vg::kivo5320 {

// The body of the server-manager post (with "&servermanager_do=set_variables"). False when the
// receiver host or port is not a host or port, or the login cannot be carried by the form.
bool AlarmBody(bool is5300, bool newForm, const drv::PendingEventDefinition& pending, const drv::UploadLogin& login,
               std::string* body);

// EndDefineEvent: 1 the camera took the settings (and, with new firmware, regenerated its
// scripts), 0 failure.
int ProgramAlarmUpload(bool is5300, const drv::PendingEventDefinition& pending, const drv::UploadLogin& login,
                       const char* address, const char* user, const char* password);

}  // namespace vg::kivo5320
