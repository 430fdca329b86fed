#include "monitor/alerts/EventActions.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/Utf8Text.h"

namespace alerts {

namespace {

std::string Key(const char* name, int i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%03d", name, i);
    return buf;
}
std::string Key(const char* name, int i, int j) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%03d_%03d", name, i, j);
    return buf;
}
std::string Key(const char* name, int i, int j, int k) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%03d_%03d_%03d", name, i, j, k);
    return buf;
}

// A damaged file cannot make the reader loop for ever. The device list holds as many devices
// as its five-digit numbers allow: a configuration of thousands of devices is read whole.
constexpr int kMaxCount = 1000;
constexpr int kMaxDevices = 99999;

void AppendMatching(std::vector<COutputAction*>& list, const COutputList& outputs, const std::string& name) {
    for (const auto& action : outputs)
        if (action && vg::SameSettingsName(action->GetName(), name)) list.push_back(action.get());
}

}  // namespace

EventActions LoadEventActions(const vg::ProfileFile& mainSettings, const vg::ProfileFile& events,
                              const COutputList& outputs) {
    EventActions actions;
    // A device listed twice is read once: its actions would fire twice, and a damaged list naming
    // one section over and over would read it over and over.
    std::set<std::string> read;
    for (int d = 1; d <= kMaxDevices; ++d) {
        const std::string section = mainSettings.GetString("Devices", "Device" + std::to_string(d), "");
        if (section.empty()) break;
        std::string folded = section;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!read.insert(folded).second) continue;
        const int entries = std::min(events.GetInt(section, "NoEntries", 0), kMaxCount);
        for (int i = 0; i < entries; ++i) {
            const std::string name = vg::SettingsNameKey(events.GetString(section, Key("EventName", i), "", 256));
            int flags = 0;
            if (events.GetInt(section, Key("SendEmail", i), 0) != 0) flags |= kAlertMail;
            if (events.GetInt(section, Key("SendSMS", i), 0) != 0) flags |= kAlertSms;
            if (flags != 0) actions.alertFlags[name] = flags;
            if (events.GetInt(section, Key("EventType", i), 0) != 3) {
                const int count = std::min(events.GetInt(section, Key("NoOutputEntries", i), 0), kMaxCount);
                for (int k = 0; k < count; ++k) {
                    const std::string output = events.GetString(section, Key("OutputName", i, k), "");
                    auto& list = actions.outputs[name];
                    AppendMatching(list, outputs, output);
                }
            }
            const int timeouts = std::min(events.GetInt(section, Key("TONoEntries", i), 0), kMaxCount);
            for (int j = 0; j < timeouts; ++j) {
                const std::string target = vg::SettingsNameKey(events.GetString(section, Key("EventName", i, j), ""));
                const int count = std::min(events.GetInt(section, Key("NoOutputEntries", i, j), 0), kMaxCount);
                for (int m = 0; m < count; ++m) {
                    const std::string output = events.GetString(section, Key("OutputName", i, j, m), "");
                    AppendMatching(actions.outputs[target], outputs, output);
                }
            }
        }
    }
    // Lists created for names that matched nothing carry no action.
    for (auto it = actions.outputs.begin(); it != actions.outputs.end();)
        it = it->second.empty() ? actions.outputs.erase(it) : std::next(it);
    return actions;
}

}  // namespace alerts
