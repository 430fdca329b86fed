/*
 * Reads the receiver settings from the [General] section, checks FTP logins against the stored
 * login and routes receiver log lines.
 */
#include "monitor/events/ReceiverSettings.h"

#include <cstdio>

#include "platform/Profile.h"

namespace events {

bool FtpLoginMatches(const ReceiverSettings& settings, const std::string& user, const std::string& password) {
    return settings.ftpLogin.Matches(user, password);
}

ReceiverSettings LoadReceiverSettings(const vg::ProfileFile& mainSettings) {
    ReceiverSettings settings;
    const char* section = "General";
    settings.bindAddress = mainSettings.GetString(section, "ReceiverAddress", settings.bindAddress);
    // Any nonzero value turns it on; a missing key reads as 0.
    settings.acceptAnyPeer = mainSettings.GetInt(section, "AlarmFromAnyAddress", 0) != 0;
    settings.ftpLogin = vg::config::ReadReceiverLogin(mainSettings);
    return settings;
}

void WriteReceiverLog(const ReceiverSettings& settings, const std::string& line) {
    // A set log callback takes the line instead of standard error, never both.
    if (settings.log) {
        settings.log(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace events
