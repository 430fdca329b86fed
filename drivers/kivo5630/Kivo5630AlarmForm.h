#pragma once
// The alarm upload settings of Kivo5630 and their programming through its script generator.
#include <string>

#include "drivers/framework/DriverCore.h"
#include "drivers/framework/EventProgramming.h"

namespace vg::kivo5630 {

// The settings form of a definition (without "&servermanager_do=..."); false when the receiver
// host or port is not a host or port, or the login holds characters a device script cannot carry.
bool AlarmForm(const drv::PendingEventDefinition& pending, const drv::UploadLogin& login, std::string* form);

// Programs the definition ("root" with password): 1 the camera holds it or now received it
// (without a definition: its alarm scripts were removed), 0 failure.
int ProgramAlarmUpload(const drv::PendingEventDefinition& pending, const drv::UploadLogin& login,
                       const char* address, const char* password);

}  // namespace vg::kivo5630
