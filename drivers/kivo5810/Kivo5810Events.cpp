// Device event programming of the video servers: the alarm upload (BeginDefineEvent,
// DefineEvent, EndDefineEvent) and the task-list events (QueryEvents, SetEvents).
#define VG_DRIVER_BUILD
#include "common/driverapi/DriverApi.h"
#include "drivers/framework/EventProgramming.h"
#include "drivers/framework/TaskListEvents.h"
#include "drivers/kivo5810/Kivo5810Model.h"

using vg::kivo5810::Driver;

// Adds one alarm event to the driver's pending upload, limited by the model's input count; the
// last two arguments are ignored.
VG_EXPORT int DefineEvent(const char* trigger, const char* receiverHost, const char* receiverPort, const char*, int) {
    return vg::drv::DefineAlarmEvent(Driver().Pending(), trigger, receiverHost, receiverPort, Driver().Traits().inputs);
}

// Uploads the pending events with the current upload login, or returns 0 without contacting the
// device when the core is not ready.
VG_EXPORT int EndDefineEvent(const char* address, const char*, const char* password) {
    if (!Driver().Ready()) return 0;
    return vg::drv::ProgramAppwizEvent(Driver().Pending(), address, password, vg::drv::CurrentUploadLogin());
}

VG_EXPORT int QueryEvents(const VgTextList* defined, VgTextList* available) {
    // A null output list returns -2; a core that is not ready returns -1 with an empty list.
    if (available == nullptr) return -2;
    if (!Driver().Ready()) {  // no display texts without the language library
        *available = VgTextList{0, nullptr};
        return -1;
    }
    // Candidates are built for each input from the rising-edge and falling-edge format texts 57372
    // and 57373.
    const auto candidates =
        vg::drv::InputEventCandidates(Driver().Traits().inputs, Driver().String(57372), Driver().String(57373));
    return vg::drv::QueryInputEvents(candidates, defined, available);
}

VG_EXPORT int SetEvents(const VgTextList* definitions) {
    if (!Driver().Ready()) return 0;
    return vg::drv::SetTaskListEvents(definitions, Driver().Traits().inputs);
}
