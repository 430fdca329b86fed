#pragma once
// "Events.ini": per device, the events the administrator defined, the output pulses each fires
// and the time-out entries under each event. The administration program writes it; the recorder
// reads it to register the events.
#include <string>

#include "common/config/ConfigText.h"
#include "common/config/DeviceRecord.h"

namespace vg::config {

constexpr const char* kEventsFile = "Events.ini";
constexpr int kMaxEvents = 1000;          // numbers in keys have three digits
constexpr int kMaxTimeOutEntries = 1000;
constexpr int kMaxEventOutputs = 1000;

// The input command the recorder hands to the driver: "\I" or "/I" and input + 1.
std::string EventCommand(const CEventRecord& event);

bool FormatEventsFile(const CDeviceMap& devices, std::string& text, std::string* error);
bool SaveEventsFile(const std::string& path, const CDeviceMap& devices, std::string* error);
// Appends to each device's event list the events of its section.
LoadReport LoadEventsFile(const std::string& path, CDeviceMap& devices);
void ReadEventsFile(const IniIndex& file, CDeviceMap& devices, LoadReport& report);

}  // namespace vg::config
