#pragma once
// The per-user settings store (the product's registry key): section "General" with the
// administrator password and the password cipher's key, and the alert settings of sections
// "Mail" and "SMS". Every deliverable opens it with OpenUserProfile().
#include <string>

#include "platform/UserProfile.h"

namespace vg::config {

constexpr const char* kCompanyKey = "Kivo Vazivazevoveze";
constexpr const char* kProfileName = "Kivo Camera Recorder";
constexpr const char* kGeneralSection = "General";
constexpr const char* kAdminPasswordKey = "AdminPassword";
constexpr const char* kUpdateClockKey = "UpdateClock";
// The scrambler's key; its default is the key every stored password was made with.
constexpr const char* kCipherKeyName = "PasswordCipherKey";

UserProfile OpenUserProfile();

// Why a write into the store did not happen, for a message: its path and, when it cannot be read
// or understood (its writes are refused so that nothing it holds is lost), what is wrong with it.
std::string StoreNotWritten(const UserProfile& profile);

// The enciphered administrator password, copied unchanged; "" when none is set.
std::string ReadAdminPassword(const UserProfile& profile);
int ReadUpdateClock(const UserProfile& profile);  // default 3600
std::string ReadCipherKey(const UserProfile& profile);

struct MailSettings {
    int UseSMTP = 0;
    int SMTPAuth = 0;
    std::string SMTPSender, SMTPServer, SMTPUser, SMTPPass;
    int Enabled = 0;
    int Delay = 0;
    int AttachImage = 0;
    std::string Recipients, Subject, Message;
    bool operator==(const MailSettings&) const = default;
};

struct SmsSettings {
    int Enabled = 0;
    std::string Recipient, SMSCentral, Message;
    std::string COMPort = "COM1";
    std::string SIMPin, SIMPuk;
    int Delay = 10;
    int Baudrate = 19200;  // read only: no dialog writes it
    // The serial devices behind the port names "COM1" and "COM2" ("COM1Device", "COM2Device";
    // read only, set by hand for a USB modem such as /dev/ttyUSB0 or /dev/ttyACM0).
    std::string COM1Device = "/dev/ttyS0";
    std::string COM2Device = "/dev/ttyS1";
    // The device of a modem port number (2: COM2, anything else COM1).
    const std::string& DevicePath(int portNumber) const { return portNumber == 2 ? COM2Device : COM1Device; }
    bool operator==(const SmsSettings&) const = default;
};

// How long the texts come back: as the recorder reads them (at most 255 letters), or whole, as
// the administration program's dialogs show them, so that a text edited by hand to more stays as
// it was until the administrator changes it.
enum class StoredTexts { kAsTheRecorderReads, kWhole };

// The value defaults of "SMS" Delay differ between the administration program (10) and the
// recorder (0); each passes its own.
MailSettings ReadMailSettings(const UserProfile& profile, StoredTexts texts = StoredTexts::kAsTheRecorderReads);
SmsSettings ReadSmsSettings(const UserProfile& profile, int delayDefault = 10,
                            StoredTexts texts = StoredTexts::kAsTheRecorderReads);

// The writes of the three alert dialogs. A text holding a line break is refused before anything
// is written (it would end the value early); false with *error on refusal or a failed write.
bool WriteMailServerSettings(UserProfile& profile, const MailSettings& mail, std::string* error);
bool WriteMailAlertSettings(UserProfile& profile, const MailSettings& mail, std::string* error);
bool WriteSmsSettings(UserProfile& profile, const SmsSettings& sms, std::string* error);

}  // namespace vg::config
