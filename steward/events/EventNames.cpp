/*
 * Keeps each entry name unique across all devices and keeps other records in step when an entry is
 * renamed or deleted. NameInUse and CheckEventName compare names case-insensitively and without
 * end blanks. PropagateRename and PropagateRemoval instead match with vg::SameSettingsName,
 * walking every entry's output list and every camera's start and stop names and output lists
 * through ForEachNameList, then the camera presets. DeleteEvent and DeleteTimeOutEntry first erase
 * from the device's list, then propagate each removed name.
 */
#include "steward/events/EventNames.h"

#include <algorithm>

#include "platform/Utf8Text.h"
#include "steward/core/StewardDocument.h"

namespace steward {

namespace {

// Blanks at the ends of a name are no part of it: the recorder's receivers match the texts
// devices send without them, so two names that differ only there would be one alarm.
bool SameEventName(const std::string& a, const std::string& b) {
    return EqualNoCase(std::string(vg::WithoutEndBlanks(a)), std::string(vg::WithoutEndBlanks(b)));
}

}  // namespace

// Scans every entry of every device, including output pulses and time-out entries. The entry being
// edited is found too, which CheckEventName handles before calling this.
bool NameInUse(const CDeviceMap& devices, const std::string& name) {
    for (const CDeviceRecord* r : devices.Records())
        for (const auto& event : r->events)
            for (const CEventRecord& e : event)
                if (SameEventName(e.name, name)) return true;
    return false;
}

unsigned CheckEventName(const CDeviceMap& devices, const std::string& name, bool editing,
                        const std::string& originalName) {
    // The empty test comes first, so a name of blanks alone is refused even in edit mode. By
    // contrast, editing "Door" and confirming " door " passes without any scan.
    if (vg::WithoutEndBlanks(name).empty()) return kMsgNameEmpty;
    if (editing && SameEventName(name, originalName)) return 0;
    return NameInUse(devices, name) ? kMsgNameInUse : 0;
}

namespace {

// Applies change to every list of names that may hold an entry's name.
template <class ListFn, class TextFn>
void ForEachNameList(CDeviceMap& devices, ListFn onList, TextFn onText) {
    for (CDeviceRecord* r : devices.Records()) {
        for (auto& event : r->events)
            for (CEventRecord& e : event) onList(e.outputs);
        // Only the first CameraCount() cameras are visited.
        const int cameras = r->CameraCount();
        for (int c = 0; c < cameras; ++c) {
            auto& cam = r->cameras[static_cast<size_t>(c)];
            onText(cam.EventNameStart);
            onText(cam.EventNameStop);
            onList(cam.OutputsManual);
            onList(cam.OutputsMotion);
        }
    }
}

}  // namespace

void PropagateRename(CDeviceMap& devices, const std::string& oldName, const std::string& newName) {
    // The comparison is exact, so a change of letter case alone still propagates.
    if (oldName == newName) return;
    auto text = [&](std::string& t) {
        if (vg::SameSettingsName(t, oldName)) t = newName;
    };
    ForEachNameList(devices, [&](std::vector<std::string>& list) { std::for_each(list.begin(), list.end(), text); },
                    text);
    for (CDeviceRecord* r : devices.Records()) {
        const int cameras = r->CameraCount();
        for (int c = 0; c < cameras; ++c) r->cameras[static_cast<size_t>(c)].presets.RenameEvent(oldName, newName);
    }
}

void PropagateRemoval(CDeviceMap& devices, const std::string& name) {
    auto same = [&](const std::string& t) { return vg::SameSettingsName(t, name); };
    ForEachNameList(
        devices, [&](std::vector<std::string>& list) { std::erase_if(list, same); },
        [&](std::string& t) {
            if (same(t)) t.clear();
        });
    for (CDeviceRecord* r : devices.Records()) {
        const int cameras = r->CameraCount();
        for (int c = 0; c < cameras; ++c)
            for (auto& preset : r->cameras[static_cast<size_t>(c)].presets.presets) std::erase_if(preset.events, same);
    }
}

void DeleteEvent(CDeviceMap& devices, CDeviceRecord& device, size_t index) {
    if (index >= device.events.size()) return;
    // The entries are copied before the erase, which destroys them. The event and each of its
    // time-out entries is then propagated by name.
    const std::vector<CEventRecord> entries = device.events[index];
    device.events.erase(device.events.begin() + static_cast<std::ptrdiff_t>(index));
    for (const CEventRecord& e : entries) PropagateRemoval(devices, e.name);
}

void DeleteTimeOutEntry(CDeviceMap& devices, CDeviceRecord& device, size_t index, size_t entry) {
    // Entry 0 is the event itself, which DeleteEvent removes; out-of-range indexes do nothing.
    if (index >= device.events.size() || entry == 0 || entry >= device.events[index].size()) return;
    const std::string name = device.events[index][entry].name;
    device.events[index].erase(device.events[index].begin() + static_cast<std::ptrdiff_t>(entry));
    PropagateRemoval(devices, name);
}

std::vector<std::string> RecordingEventNames(const CDeviceMap& devices) {
    std::vector<std::string> names;
    for (const CDeviceRecord* r : devices.Records())
        for (const auto& event : r->events) {
            // Skips empty event vectors and output pulses. Each other event contributes its name,
            // followed by its time-out entries.
            if (event.empty() || event[0].type == kOutputPulse) continue;
            for (const CEventRecord& e : event) names.push_back(e.name);
        }
    return names;
}

}  // namespace steward
