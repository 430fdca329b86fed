#include "monitor/events/ReceiverSettings.h"

#include <cstdio>

#include "common/config/PasswordCipher.h"
#include "platform/Profile.h"

namespace events {

std::string DefaultFtpPassword() { return vg::config::EncipherPassword("kelp"); }

bool FtpLoginMatches(const ReceiverSettings& settings, const std::string& user, const std::string& password) {
    // An empty stored password would let an empty one in: no login then.
    if (settings.ftpPassword.empty()) return false;
    return user == settings.ftpUser && vg::config::PasswordMatches(settings.ftpPassword, password, true);
}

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
