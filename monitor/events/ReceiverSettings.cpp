#include "monitor/events/ReceiverSettings.h"

#include <cstdio>

#include "platform/Profile.h"

namespace events {

ReceiverSettings LoadReceiverSettings(const vg::ProfileFile& mainSettings) {
    ReceiverSettings settings;
    const char* section = "General";
    settings.bindAddress = mainSettings.GetString(section, "ReceiverAddress", settings.bindAddress);
    settings.acceptAnyPeer = mainSettings.GetInt(section, "AlarmFromAnyAddress", 0) != 0;
    settings.ftpUser = mainSettings.GetString(section, "FtpReceiverUser", settings.ftpUser);
    settings.ftpPassword = mainSettings.GetString(section, "FtpReceiverPassword", settings.ftpPassword);
    return settings;
}

void WriteReceiverLog(const ReceiverSettings& settings, const std::string& line) {
    if (settings.log) {
        settings.log(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace events
