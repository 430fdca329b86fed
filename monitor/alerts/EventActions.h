#pragma once
// Which events ask for e-mail or SMS, and which device outputs each event and each of its
// time-out entries fires, as "Events.ini" says for every device of [Devices] Device1, 2, ...
#include <map>
#include <string>
#include <vector>

#include "monitor/camera/OutputAction.h"
#include "platform/Profile.h"

namespace alerts {

constexpr int kAlertMail = 1;
constexpr int kAlertSms = 2;

// Both maps are keyed by vg::SettingsNameKey of the event's name, so an event fired under its
// name in either encoding of the settings files finds its entries; look them up with that key.
struct EventActions {
    std::map<std::string, int> alertFlags;  // event name key -> kAlertMail | kAlertSms
    std::map<std::string, std::vector<COutputAction*>> outputs;
};

// Devices are read from Device1 on up to the first empty entry. Output names are matched by their
// letters (vg::SameSettingsName); names that match no output action are skipped; a name matching
// several (two devices' outputs) takes them all.
EventActions LoadEventActions(const vg::ProfileFile& mainSettings, const vg::ProfileFile& events,
                              const COutputList& outputs);

}  // namespace alerts
