#pragma once
// What a device's driver offers the event dialogs: its input and output counts, the device-side
// event pair and the output test. A driver that only states facts offers none of them.
#include <string>
#include <vector>

#include "common/config/DeviceRecord.h"

namespace steward {

struct DriverCaps {
    int inputs = 0;            // QueryNoInput, 0 without it
    int outputs = 0;           // QueryNoOutput, 0 without it
    bool hasOutputQuery = false;
    bool eventPair = false;    // QueryEvents and SetEvents
    bool canTrigger = false;   // TriggerOutput
};

DriverCaps CapsOf(const vg::config::CDeviceRecord& device);

// The descriptions the driver offers beyond those already defined (QueryEvents).
std::vector<std::string> OfferedEvents(const vg::config::CDeviceRecord& device,
                                       const std::vector<std::string>& defined);
// The DISPLAY value of a description ("" when it has none).
std::string DisplayOf(const std::string& description);

// Pulses output `output` (from 1) for pulseMs through the driver; blocks on the device, so it is
// called off the window thread. False without TriggerOutput.
bool TriggerOutput(const std::string& address, const std::string& password,
                   const vg::config::CDeviceRecord& device, int output, int pulseMs);

}  // namespace steward
