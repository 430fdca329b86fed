#pragma once
// How the recorder sends its alerts: the e-mail panel with its test mail, the mail-server
// dialog (the local mail system or the built-in SMTP client) and the SMS panel with its test
// SMS through the GSM modem. Each reads its section of the per-user store when it opens and
// writes it on its own OK. Tests of mail and modem run off the window thread.
#include <string>

#include "common/config/RegistryProfile.h"
#include "common/mail/GsmModem.h"
#include "steward/options/DialogKit.h"

class QLineEdit;

namespace steward {

// The message for a failed test mail's status (0 -> 268, -1 -> 269, ... any other -> 285).
unsigned TestMailMessage(int status);
// Replaces every character outside A-Z, a-z, 0-9, ',', '-', '.' and blank with '.'; true when
// one was replaced.
bool FilterSmsText(QString& text);

// Where the test functions reach the world; tests point them at their own peers.
struct AlertPeers {
    std::string sendmail = "/usr/sbin/sendmail";  // the local mail system
    uint16_t smtpPort = 0;                         // 0: the "smtp" service
    std::string programFolder;                     // holds "mailtest.jpg"; empty: the program's
    vg::CGsmModem::PortResolver modemPorts;        // null: the devices of "COM1Device", "COM2Device"
    int modemTimeoutMs = 1000;
};

class CSmtpServerDlg : public StewardDialog {
    Q_OBJECT
public:
    CSmtpServerDlg(vg::UserProfile& profile, QWidget* parent = nullptr);
    void accept() override;

private:
    void ApplyEnabling();
    vg::UserProfile& profile_;
};

class CEmailAlertPanel : public StewardDialog {
    Q_OBJECT
public:
    CEmailAlertPanel(vg::UserProfile& profile, const AlertPeers& peers, QWidget* parent = nullptr);
    void accept() override;
    void TestMail();
    bool Testing() const { return testing_; }

signals:
    void testFinished();

private:
    void ApplyEnabling();
    vg::UserProfile& profile_;
    AlertPeers peers_;
    bool testing_ = false;
};

class CSmsAlertPanel : public StewardDialog {
    Q_OBJECT
public:
    CSmsAlertPanel(vg::UserProfile& profile, const AlertPeers& peers, QWidget* parent = nullptr);
    void accept() override;
    void TestSms();
    bool Testing() const { return testing_; }

signals:
    void testFinished();

private:
    void ApplyEnabling();
    void OnMessageChanged();
    void ShowCharactersLeft();
    vg::UserProfile& profile_;
    AlertPeers peers_;
    bool testing_ = false;
    int portShownAtOpen_ = 0;
};

constexpr unsigned kMsgNotStored = 61620;      // "%s": why the per-user store could not be written
constexpr unsigned kMsgNoPhoneNumber = 61621;  // a recipient or service centre that is no number

}  // namespace steward
