#include "common/config/ReceiverLogin.h"

#include "common/config/PasswordCipher.h"
#include "platform/Profile.h"

namespace vg::config {

bool ReceiverLogin::Matches(const std::string& typedUser, const std::string& typedPassword) const {
    if (typedUser != user) return false;
    if (!password.empty()) return typedPassword == password;
    // An empty stored text would be matched by an empty typed one: no login then.
    return !oneWay.empty() && PasswordMatches(oneWay, typedPassword, true);
}

ReceiverLogin ReadReceiverLogin(const ProfileFile& ini) {
    const char* section = "General";
    ReceiverLogin login;
    if (const auto user = ini.Find(section, kReceiverUserKey)) login.user = *user;
    if (const auto clear = ini.Find(section, kReceiverPassKey)) {
        login.password = *clear;
    } else if (const auto oneWay = ini.Find(section, kReceiverOneWayKey)) {
        // Only the default's scramble can be told from the stored text; any other password stays
        // unknown and is only checked against it.
        login.password.clear();
        if (!oneWay->empty() && PasswordMatches(*oneWay, kDefaultReceiverPassword, true))
            login.password = kDefaultReceiverPassword;
        else
            login.oneWay = *oneWay;
    }
    return login;
}

std::string ReceiverLoginProblem(const ReceiverLogin& login) {
    if (login.Readable()) return {};
    if (!login.oneWay.empty())
        return std::string("The FTP receiver's password is stored only in the older one-way form (\"") +
               kReceiverOneWayKey + "\"): uploads are checked against it, but devices cannot be programmed "
               "with it. Set \"" + kReceiverPassKey + "\" in [General] of \"Vigilor2.ini\" to the password.";
    return std::string("The FTP receiver has no password (\"") + kReceiverPassKey +
           "\" is empty): it accepts no upload and devices are not programmed to upload.";
}

}  // namespace vg::config
