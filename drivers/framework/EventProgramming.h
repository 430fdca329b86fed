#pragma once
// Device event programming of the video servers: a digital-input alarm makes the device upload
// an alarm image by FTP to the recorder's FTP event receiver. DefineEvent fills the library's
// pending definition; EndDefineEvent writes the device's application-wizard settings
// (conf_Appwiz_*) and has the device regenerate its alarm scripts.
#include <string>

#include "common/config/ReceiverLogin.h"
#include "drivers/framework/DriverCore.h"

namespace vg::drv {

// The FTP login a device is programmed to upload its alarm images with: the login of the
// recorder's FTP event receiver.
struct UploadLogin {
    std::string user = config::kDefaultReceiverUser;
    std::string password = config::kDefaultReceiverPassword;
    // False when the receiver's password is not known in the clear (only an older one-way form
    // of it is stored): a device programmed with a guess would fail to upload.
    bool known = true;
    // A login a device can be given: known, a user, and no text that could end a setting line.
    bool Usable() const;
};
// The login of the recorder's FTP event receiver from "Vigilor2.ini" of the program folder
// (common/config/ReceiverLogin.h); says on standard error when devices cannot be given it.
UploadLogin CurrentUploadLogin();
// The same from the receiver's settings.
UploadLogin UploadLoginFrom(const config::ReceiverLogin& receiver);

// Keeps receiver host and port (always) and, when trigger is "/I<n>" (rising) or "\I<n>"
// (falling) for an input n of 1..inputs, marks the definition. Returns 1.
int DefineAlarmEvent(PendingEventDefinition& pending, const char* trigger, const char* receiverHost,
                     const char* receiverPort, int inputs);

// The settings form of a marked definition (without the closing "&servermanager_do=...").
// False when the receiver host is not a host name or address, the port not a port number, or
// the login not usable:
// they become part of the alarm scripts the device generates.
bool AppwizForm(const PendingEventDefinition& pending, std::string* form, const UploadLogin& login = UploadLogin{});

// Programs the pending definition into the device at address ("root" with password). 1 the
// device holds or now received the definition (without a definition: its alarm scripts were
// removed), 0 failure: the FTP login or a post failed, or the definition was refused.
int ProgramAppwizEvent(const PendingEventDefinition& pending, const char* address, const char* password,
                       const UploadLogin& login);

}  // namespace vg::drv
