#pragma once
// The names of events, time-out entries and output pulses across every device: the uniqueness
// rule of the event dialogs and the updates that follow a rename or a removal, so that no list
// keeps naming an entry that is gone.
#include <string>
#include <vector>

#include "common/config/DeviceRecord.h"

namespace steward {

using vg::config::CDeviceMap;
using vg::config::CDeviceRecord;
using vg::config::CEventRecord;

// Entry types of the device event lists.
enum EventType { kInputEvent = 0, kTimeOutEntry = 2, kOutputPulse = 3, kDeviceEvent = 4 };

// Message ids of the name check.
constexpr unsigned kMsgNameEmpty = 145;
constexpr unsigned kMsgNameInUse = 220;
constexpr unsigned kMsgPulseLength = 297;

// Whether any event or time-out entry of any device carries the name (case ignored, names as they
// are shown: EqualNoCase, so a name typed equals the same name read as Windows-1252; blanks at
// either end ignored, as the recorder's receivers match names).
bool NameInUse(const CDeviceMap& devices, const std::string& name);
// 0 when the name may be used, else the message id: a name of blanks alone is empty. In edit mode
// the name the dialog opened with (in any letter case, with or without end blanks) is accepted.
unsigned CheckEventName(const CDeviceMap& devices, const std::string& name, bool editing,
                        const std::string& originalName);

// After an entry was renamed: the cameras' start and stop events, their manual and motion outputs,
// every entry's outputs and the presets assigned to the event take the new name. They are found by
// their letters (vg::SameSettingsName, as the recorder follows them): a change of letter case
// counts, a name saved in the other encoding is the same name.
void PropagateRename(CDeviceMap& devices, const std::string& oldName, const std::string& newName);
// Before an entry is deleted: start and stop events naming it are emptied, output lists and
// preset assignments drop it.
void PropagateRemoval(CDeviceMap& devices, const std::string& name);

// Deletes event `index` of the device (with its time-out entries, propagating each removal).
void DeleteEvent(CDeviceMap& devices, CDeviceRecord& device, size_t index);
// Deletes time-out entry `entry` (1..) of event `index`.
void DeleteTimeOutEntry(CDeviceMap& devices, CDeviceRecord& device, size_t index, size_t entry);

// The names a camera may start or stop recording on: every event and time-out entry of every
// device except output pulses, in device and list order.
std::vector<std::string> RecordingEventNames(const CDeviceMap& devices);

}  // namespace steward
