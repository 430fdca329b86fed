#pragma once
// Task-list events of the video servers: the device's task daemon runs a task list whose entries
// watch a digital-input edge and then run the device's alarm program, which sends a text to the
// recorder's alert socket. QueryEvents tells which input-edge events exist and are free;
// SetEvents writes the whole task list with two small server-side scripts and has the daemon
// reload it.
#include <string>
#include <vector>

#include "drivers/framework/DeviceAddress.h"
#include "common/driverapi/DriverApi.h"

namespace vg::drv {

// The two events per input, rising then falling, for inputs 1..inputs. risingText and
// fallingText are the display texts; their first "%d" becomes the input number.
std::vector<std::string> InputEventCandidates(int inputs, const std::string& risingText,
                                              const std::string& fallingText);

// QueryEvents over the given candidates: candidates.size() - the number of defined texts;
// -1 too many defined texts or one that matches no free candidate (available then lists every
// candidate); -2 available is null. available receives malloc'd copies (VgTextListFree).
int QueryInputEvents(const std::vector<std::string>& candidates, const VgTextList* defined, VgTextList* available);

// What SetEvents sends to the device.
struct TaskListPlan {
    std::string taskList;      // with CR LF line ends, as generated
    DeviceAddress device;      // DEVICEIP of the last definition
    std::string password;      // DEVICEPASSWORD of the last definition
};
// Builds the task list of the definitions. False when a definition lacks a key or holds a
// value that could change what the device runs: INPUT must be 1..inputs, TRIGGER "/" or "\",
// RECEIVERIP a host, RECEIVERPORT a port, RECEIVERSTRING printable (it is quoted for the
// device's shell), DEVICEIP a device address.
bool BuildTaskList(const VgTextList* definitions, int inputs, TaskListPlan* plan, std::string* error = nullptr);

// The device-side scripts: the process list of the task daemon, and its reload signal (which
// takes an integer process id only).
std::string TaskQueryScript();
std::string TaskResetScript();

// The task daemon's process id in the process list, 0 when it is not there.
int FindTaskDaemonPid(const std::string& processList);

// SetEvents: 1 the device runs the new task list, 0 failure.
int SetTaskListEvents(const VgTextList* definitions, int inputs);

}  // namespace vg::drv
