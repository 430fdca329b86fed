#pragma once
// The login of the recorder's FTP alarm receiver, kept in [General] of "Vigilor2.ini": the user
// "FtpReceiverUser" and the password "FtpReceiverPass", readable as device and mail passwords
// are (the file is private to its owner), since the devices must be programmed with it. The
// recorder's receiver checks uploads against it; the drivers hand it to the devices.
//
// Older files may hold only "FtpReceiverPassword", a one-way scramble of the password: a typed
// password can still be checked against it, but it cannot be read back, so it is handed to
// devices only when it is the default's scramble.
#include <string>

namespace vg {
class ProfileFile;
}

namespace vg::config {

constexpr const char* kReceiverUserKey = "FtpReceiverUser";
constexpr const char* kReceiverPassKey = "FtpReceiverPass";
constexpr const char* kReceiverOneWayKey = "FtpReceiverPassword";
constexpr const char* kDefaultReceiverUser = "user";
constexpr const char* kDefaultReceiverPassword = "kelp";

struct ReceiverLogin {
    std::string user = kDefaultReceiverUser;
    // The password in the clear; empty when none is stored (no login is accepted then) or when
    // only a one-way form is stored that is not the default's.
    std::string password = kDefaultReceiverPassword;
    // The one-way stored text when the password is known only in that form, else empty.
    std::string oneWay;

    // Whether the password is known in the clear and can be handed to a device.
    bool Readable() const { return !password.empty(); }
    // Whether a client's user name and typed password are this login.
    bool Matches(const std::string& typedUser, const std::string& typedPassword) const;
};

// From [General] of the main settings; missing keys give the defaults.
ReceiverLogin ReadReceiverLogin(const ProfileFile& mainSettings);

// Why devices cannot be programmed with the login (a text for the log), or "" when they can.
std::string ReceiverLoginProblem(const ReceiverLogin& login);

}  // namespace vg::config
