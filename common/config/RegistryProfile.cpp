/*
 * Reads and writes the per-user store's "General", "Mail" and "SMS" values. Readers take each key
 * with a default, and the mail and SMS readers load the store's file once per call so that each
 * text can be given the length StoredTexts chooses. Writers go through ValueWriter: every text is
 * checked for line breaks before anything is written, then the values are written in order. The
 * chain stops at the first failed write, so values written before it stay written, and the reason
 * is taken from StoreNotWritten.
 */
#include "common/config/RegistryProfile.h"

#include <initializer_list>
#include <utility>

#include "common/config/PasswordCipher.h"

namespace vg::config {

namespace {

// The length 3 keeps the NUL in the set, which a plain literal would end at, so CR, LF or NUL
// anywhere fails.
bool FitsOneLine(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

// Checks every text first, then writes the values in the given order.
struct ValueWriter {
    UserProfile& profile;
    const char* section;
    std::string* error;

    // Stops at the first bad text and names it, for example "Mail Subject: the text holds a line
    // break"; error may be null.
    bool Check(std::initializer_list<std::pair<const char*, const std::string*>> texts) {
        for (const auto& [key, value] : texts) {
            if (!FitsOneLine(*value)) {
                if (error) *error = std::string(section) + " " + key + ": the text holds a line break";
                return false;
            }
        }
        return true;
    }
    bool Text(const char* key, const std::string& value) { return Done(profile.WriteString(section, key, value)); }
    bool Int(const char* key, int value) { return Done(profile.WriteInt(section, key, value)); }
    // Returns ok unchanged so that the && chains of the writers stop at the first failed write.
    bool Done(bool ok) {
        if (!ok && error) *error = StoreNotWritten(profile);
        return ok;
    }
};

// kWhole lets a text be as long as the whole file, so none is cut.
size_t TextBuffer(StoredTexts texts) {
    return texts == StoredTexts::kWhole ? ProfileFile::kMaxFileSize : kProfileBufferSize;
}

}  // namespace

UserProfile OpenUserProfile() { return UserProfile(kCompanyKey, kProfileName); }

std::string StoreNotWritten(const UserProfile& p) {
    // An empty reason means the store was understood, so only the write itself failed.
    const std::string why = p.Damage();
    if (why.empty()) return "cannot write " + p.Path();
    return p.Path() + " is left as it is and not written to, since it cannot be understood: " + why +
           ". Correct or remove it by hand.";
}

std::string ReadAdminPassword(const UserProfile& p) { return p.GetString(kGeneralSection, kAdminPasswordKey, ""); }

int ReadUpdateClock(const UserProfile& p) { return p.GetInt(kGeneralSection, kUpdateClockKey, 3600); }

std::string ReadCipherKey(const UserProfile& p) { return p.GetString(kGeneralSection, kCipherKeyName, kDefaultCipherKey); }

MailSettings ReadMailSettings(const UserProfile& p, StoredTexts texts) {
    // Loads the file at the store's path so that each text can be read with the chosen buffer
    // length; the numbers need none.
    const ProfileFile f = ProfileFile::Load(p.Path());
    const char* s = "Mail";
    const size_t buffer = TextBuffer(texts);
    MailSettings m;
    m.UseSMTP = f.GetInt(s, "UseSMTP", 0);
    m.SMTPAuth = f.GetInt(s, "SMTPAuth", 0);
    m.SMTPSender = f.GetString(s, "SMTPSender", "", buffer);
    m.SMTPServer = f.GetString(s, "SMTPServer", "", buffer);
    m.SMTPUser = f.GetString(s, "SMTPUser", "", buffer);
    m.SMTPPass = f.GetString(s, "SMTPPass", "", buffer);
    m.Enabled = f.GetInt(s, "Enabled", 0);
    m.Delay = f.GetInt(s, "Delay", 0);
    m.AttachImage = f.GetInt(s, "AttachImage", 0);
    m.Recipients = f.GetString(s, "Recipients", "", buffer);
    m.Subject = f.GetString(s, "Subject", "", buffer);
    m.Message = f.GetString(s, "Message", "", buffer);
    return m;
}

SmsSettings ReadSmsSettings(const UserProfile& p, int delayDefault, StoredTexts texts) {
    const ProfileFile f = ProfileFile::Load(p.Path());
    const char* s = "SMS";
    const size_t buffer = TextBuffer(texts);
    SmsSettings m;
    m.Enabled = f.GetInt(s, "Enabled", 0);
    m.Recipient = f.GetString(s, "Recipient", "", buffer);
    m.SMSCentral = f.GetString(s, "SMS-Central", "", buffer);
    m.Message = f.GetString(s, "Message", "", buffer);
    m.COMPort = f.GetString(s, "COMPort", "COM1", buffer);
    m.SIMPin = f.GetString(s, "SIM PIN", "", buffer);
    m.SIMPuk = f.GetString(s, "SIM PUK", "", buffer);
    // The caller's default: 10 for the administration program, 0 for the recorder.
    m.Delay = f.GetInt(s, "Delay", delayDefault);
    m.Baudrate = f.GetInt(s, "Baudrate", 19200);
    // An empty value is no device: it keeps the default.
    m.COM1Device = f.GetString(s, "COM1Device", "");
    // A fresh SmsSettings supplies the default, so "COM1Device=" gives "/dev/ttyS0".
    if (m.COM1Device.empty()) m.COM1Device = SmsSettings().COM1Device;
    m.COM2Device = f.GetString(s, "COM2Device", "");
    if (m.COM2Device.empty()) m.COM2Device = SmsSettings().COM2Device;
    return m;
}

bool WriteMailServerSettings(UserProfile& p, const MailSettings& m, std::string* error) {
    ValueWriter w{p, "Mail", error};
    // Check runs before any write, so a refused text leaves the whole section as it was.
    return w.Check({{"SMTPSender", &m.SMTPSender}, {"SMTPServer", &m.SMTPServer}, {"SMTPUser", &m.SMTPUser},
                    {"SMTPPass", &m.SMTPPass}}) &&
           w.Int("UseSMTP", m.UseSMTP) && w.Int("SMTPAuth", m.SMTPAuth) && w.Text("SMTPSender", m.SMTPSender) &&
           w.Text("SMTPServer", m.SMTPServer) && w.Text("SMTPUser", m.SMTPUser) && w.Text("SMTPPass", m.SMTPPass);
}

bool WriteMailAlertSettings(UserProfile& p, const MailSettings& m, std::string* error) {
    ValueWriter w{p, "Mail", error};
    return w.Check({{"Recipients", &m.Recipients}, {"Subject", &m.Subject}, {"Message", &m.Message}}) &&
           w.Int("Delay", m.Delay) && w.Int("Enabled", m.Enabled) && w.Int("AttachImage", m.AttachImage) &&
           w.Text("Recipients", m.Recipients) && w.Text("Subject", m.Subject) && w.Text("Message", m.Message);
}

// Baudrate and the two device paths are never written here; they stay as set by hand.
bool WriteSmsSettings(UserProfile& p, const SmsSettings& m, std::string* error) {
    ValueWriter w{p, "SMS", error};
    return w.Check({{"Recipient", &m.Recipient}, {"SMS-Central", &m.SMSCentral}, {"Message", &m.Message},
                    {"COMPort", &m.COMPort}, {"SIM PIN", &m.SIMPin}, {"SIM PUK", &m.SIMPuk}}) &&
           w.Int("Enabled", m.Enabled) && w.Text("Recipient", m.Recipient) && w.Text("SMS-Central", m.SMSCentral) &&
           w.Text("Message", m.Message) && w.Text("COMPort", m.COMPort) && w.Text("SIM PIN", m.SIMPin) &&
           w.Text("SIM PUK", m.SIMPuk) && w.Int("Delay", m.Delay);
}

}  // namespace vg::config
