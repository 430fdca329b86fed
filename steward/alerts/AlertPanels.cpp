#include "steward/alerts/AlertPanels.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

#include "common/mail/Mailer.h"
#include "common/ui/CharacterLimit.h"
#include "platform/DynamicLibrary.h"

namespace steward {

unsigned TestMailMessage(int status) {
    switch (status) {
        case 0: return 268;
        case -1: return 269;
        case -2: return 270;
        case -3: return 271;
        case -4: return 272;
        case -7: return 275;
        case -8: return 276;
        case -9: return 277;
        case -10: return 278;
        case -11: return 279;
        case -12: return 280;
        case -13: return 281;
        case -14: return 282;
        case -15: return 283;
        case -16: return 284;
        case -18: return 286;
        default: return 285;
    }
}

bool FilterSmsText(QString& text) {
    bool replaced = false;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == ',' ||
                        u == '-' || u == '.' || u == ' ';
        if (ok) {
            out += text[i];
            continue;
        }
        // One letter, one full stop: a letter of two UTF-16 units (an emoji) too.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        out += QChar('.');
        replaced = true;
    }
    if (replaced) text = out;
    return replaced;
}

namespace {

constexpr int kNumberFieldLength = 40;
constexpr const char* kStoredProperty = "storedText";

// A delay: shown never negative, at most nine digits.
QLineEdit* NumberField(QLineEdit* e, int value) {
    vg::ui::SetTextWithin(e, QString::number(std::max(0, value)), 9);
    return e;
}

// A field of at most `characters` letters (whatever their script) showing the stored text whole,
// however long: the dialogs read the texts whole (StoredTexts::kWhole), so that opening one and
// pressing OK never cuts a text edited by hand to more than the readers give back.
QLineEdit* Field(QLineEdit* e, const std::string& value, int characters) {
    vg::ui::SetTextWithin(e, ToQ(value), characters);
    e->setProperty(kStoredProperty, NameData(value));
    return e;
}

// The text to store for a field made by Field: the stored text as it was read while the field
// still shows it (one read as Windows-1252 stays so, byte for byte), else what it shows.
std::string FieldText(const QLineEdit* e) { return KeptText(NameOf(e->property(kStoredProperty)), e->text()); }

// A delay typed negative becomes 0 at once.
void KeepNonNegative(QLineEdit* e) {
    QObject::connect(e, &QLineEdit::textChanged, e, [e](const QString& t) {
        if (t.toInt() < 0) e->setText("0");
    });
}

void WaitCursor(bool on) {
    if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

CSmtpServerDlg::CSmtpServerDlg(vg::UserProfile& profile, QWidget* parent) : StewardDialog(208, parent), profile_(profile) {
    const vg::config::MailSettings m = vg::config::ReadMailSettings(profile, vg::config::StoredTexts::kWhole);
    auto* group = new QButtonGroup(this);
    auto* local = Make<QRadioButton>(1163);
    auto* smtp = Make<QRadioButton>(1164);
    group->addButton(local, 0);
    group->addButton(smtp, 1);
    (m.UseSMTP == 1 ? smtp : local)->setChecked(true);
    auto* auth = Make<QCheckBox>(1171);
    auth->setChecked(m.SMTPAuth == 1);
    auto* password = Field(Make<QLineEdit>(1029), m.SMTPPass, 100);
    password->setEchoMode(QLineEdit::Password);
    auto* grid = new QGridLayout(this);
    grid->addWidget(local, 0, 0, 1, 2);
    grid->addWidget(smtp, 1, 0, 1, 2);
    auto* box = Make<QLabel>(1165);  // frame text of the SMTP settings
    grid->addWidget(box, 2, 0, 1, 2);
    const std::pair<int, int> rows[] = {{1166, 1167}, {1168, 1169}};
    const std::string values[] = {m.SMTPSender, m.SMTPServer};
    for (int i = 0; i < 2; ++i) {
        grid->addWidget(Label(rows[i].first), 3 + i, 0);
        grid->addWidget(Field(Make<QLineEdit>(rows[i].second), values[i], 100), 3 + i, 1);
    }
    grid->addWidget(auth, 5, 0, 1, 2);
    grid->addWidget(Label(1172), 6, 0);
    grid->addWidget(Field(Make<QLineEdit>(1170), m.SMTPUser, 100), 6, 1);
    grid->addWidget(Label(1173), 7, 0);
    grid->addWidget(password, 7, 1);
    grid->addWidget(OkCancel(), 8, 0, 1, 2);
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(local), static_cast<QAbstractButton*>(smtp),
                               static_cast<QAbstractButton*>(auth)})
        connect(b, &QAbstractButton::clicked, this, &CSmtpServerDlg::ApplyEnabling);
    ApplyEnabling();
}

void CSmtpServerDlg::ApplyEnabling() {
    const bool smtp = Ctl<QRadioButton>(1164)->isChecked();
    const bool auth = smtp && Ctl<QCheckBox>(1171)->isChecked();
    for (int id : {1165, 1166, 1167, 1168, 1169, 1171}) Ctl<QWidget>(id)->setEnabled(smtp);
    for (int id : {1170, 1172, 1029, 1173}) Ctl<QWidget>(id)->setEnabled(auth);
}

void CSmtpServerDlg::accept() {
    vg::config::MailSettings m = vg::config::ReadMailSettings(profile_);
    m.UseSMTP = Ctl<QRadioButton>(1164)->isChecked() ? 1 : 0;
    m.SMTPAuth = Ctl<QCheckBox>(1171)->isChecked() ? 1 : 0;
    m.SMTPSender = FieldText(Ctl<QLineEdit>(1167));
    m.SMTPServer = FieldText(Ctl<QLineEdit>(1169));
    m.SMTPUser = FieldText(Ctl<QLineEdit>(1170));
    m.SMTPPass = FieldText(Ctl<QLineEdit>(1029));
    if (m.UseSMTP == 1) {
        const bool both = !m.SMTPSender.empty() && !m.SMTPServer.empty();
        if (both && m.SMTPAuth && (m.SMTPUser.empty() || m.SMTPPass.empty())) {
            Msg(261);
            return;
        }
        if (!both) {
            Msg(260);
            return;
        }
    }
    std::string error;
    if (!vg::config::WriteMailServerSettings(profile_, m, &error)) {
        Failure(kMsgNotStored, error);
        return;
    }
    QDialog::accept();
}

// ---------------------------------------------------------------------------------------------

CEmailAlertPanel::CEmailAlertPanel(vg::UserProfile& profile, const AlertPeers& peers, QWidget* parent)
    : StewardDialog(151, parent), profile_(profile), peers_(peers) {
    const vg::config::MailSettings m = vg::config::ReadMailSettings(profile, vg::config::StoredTexts::kWhole);
    auto* enabled = Make<QCheckBox>(1046);
    enabled->setChecked(m.Enabled == 1);
    auto* delay = NumberField(Make<QLineEdit>(1044), m.Delay);
    KeepNonNegative(delay);
    auto* attach = Make<QCheckBox>(1043);
    attach->setChecked(m.AttachImage == 1);
    auto* test = Make<QPushButton>(1045);
    auto* server = Make<QPushButton>(1342);
    if (test->text().isEmpty()) test->setText("Test");
    if (server->text().isEmpty()) server->setText("Server...");
    auto* grid = new QGridLayout(this);
    grid->addWidget(enabled, 0, 0, 1, 3);
    const std::pair<int, int> rows[] = {{1047, 1039}, {1048, 1014}, {1049, 1040}};
    const std::string values[] = {m.Recipients, m.Subject, m.Message};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(Label(rows[i].first), 1 + i, 0);
        grid->addWidget(Field(Make<QLineEdit>(rows[i].second), values[i], 255), 1 + i, 1, 1, 2);
    }
    grid->addWidget(Label(1051), 4, 0);
    grid->addWidget(delay, 4, 1);
    grid->addWidget(attach, 5, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(test);
    buttons->addWidget(server);
    buttons->addStretch();
    buttons->addWidget(OkCancel());
    grid->addLayout(buttons, 6, 0, 1, 3);
    connect(enabled, &QCheckBox::clicked, this, &CEmailAlertPanel::ApplyEnabling);
    connect(test, &QPushButton::clicked, this, &CEmailAlertPanel::TestMail);
    connect(server, &QPushButton::clicked, this, [this] {
        CSmtpServerDlg dlg(profile_, this);
        RunModal(dlg);
    });
    ApplyEnabling();
}

void CEmailAlertPanel::ApplyEnabling() {
    const bool on = Ctl<QCheckBox>(1046)->isChecked();
    for (int id : {1039, 1047, 1014, 1048, 1040, 1049, 1044, 1051, 1043, 1045, 1342}) Ctl<QWidget>(id)->setEnabled(on);
    if (testing_) Ctl<QWidget>(1045)->setEnabled(false);
}

void CEmailAlertPanel::accept() {
    vg::config::MailSettings m = vg::config::ReadMailSettings(profile_);
    m.Enabled = Ctl<QCheckBox>(1046)->isChecked() ? 1 : 0;
    m.Delay = std::max(0, Ctl<QLineEdit>(1044)->text().toInt());
    m.AttachImage = Ctl<QCheckBox>(1043)->isChecked() ? 1 : 0;
    m.Recipients = FieldText(Ctl<QLineEdit>(1039));
    m.Subject = FieldText(Ctl<QLineEdit>(1014));
    m.Message = FieldText(Ctl<QLineEdit>(1040));
    if (m.Enabled && (m.Recipients.empty() || m.Subject.empty() || m.Message.empty())) {
        Msg(259);
        return;
    }
    std::string error;
    if (!vg::config::WriteMailAlertSettings(profile_, m, &error)) {
        Failure(kMsgNotStored, error);
        return;
    }
    QDialog::accept();
}

void CEmailAlertPanel::TestMail() {
    if (testing_) return;
    // The dialog's texts as they stand, the server settings as stored.
    const vg::config::MailSettings stored = vg::config::ReadMailSettings(profile_);
    const std::string recipients = ToStd(Ctl<QLineEdit>(1039)->text());
    const std::string subject = ToStd(Ctl<QLineEdit>(1014)->text());
    const std::string message = ToStd(Ctl<QLineEdit>(1040)->text());
    const std::string folder = peers_.programFolder.empty() ? vg::ProgramFolder() : peers_.programFolder;
    const std::string attachment = Ctl<QCheckBox>(1043)->isChecked() ? folder + "/mailtest.jpg" : std::string();
    const AlertPeers peers = peers_;
    testing_ = true;
    Ctl<QWidget>(1045)->setEnabled(false);
    WaitCursor(true);
    // Result: 1 sent, 2 the mailer did not start, else 0 with the status in the high bits.
    RunInBackground(
        this,
        [=]() -> int {
            std::unique_ptr<vg::CMailer> mailer;
            if (stored.UseSMTP != 0) {
                auto smtp = std::make_unique<vg::CSmtpMailer>();
                smtp->SetSendInline(true);  // on this (pool) thread, so the status is known
                if (peers.smtpPort) smtp->SetPort(peers.smtpPort);
                mailer = std::move(smtp);
            } else {
                mailer = std::make_unique<vg::CMapiMailer>(peers.sendmail);
            }
            if (!mailer->Init()) return 2;
            mailer->BeginMessage();
            if (!attachment.empty()) mailer->AttachFile(attachment);
            if (stored.UseSMTP == 1) {
                if (stored.SMTPAuth == 1) {
                    mailer->SetUser(stored.SMTPUser);
                    mailer->SetPassword(stored.SMTPPass);
                }
                mailer->SetSender(stored.SMTPSender);
                mailer->SetServer(stored.SMTPServer);
            }
            mailer->SetRecipients(recipients);
            mailer->SetSubject(subject);
            mailer->SetMessage(message);
            int status = 0;
            const bool ok = mailer->SendWithStatus(&status);
            mailer->EndMessage();
            mailer->Close();
            return ok ? 1 : -1000 + status;  // statuses are 0 or negative
        },
        [this](int result) {
            WaitCursor(false);
            testing_ = false;
            ApplyEnabling();
            if (result == 2) Failure(195);
            else if (result != 1) Failure(TestMailMessage(result + 1000));
            emit testFinished();
        });
}

// ---------------------------------------------------------------------------------------------

CSmsAlertPanel::CSmsAlertPanel(vg::UserProfile& profile, const AlertPeers& peers, QWidget* parent)
    : StewardDialog(152, parent), profile_(profile), peers_(peers) {
    // Opening the panel does not talk to the modem: a missing or slow modem must not hold the
    // window up. The test button checks it.
    const vg::config::SmsSettings s = vg::config::ReadSmsSettings(profile, 10, vg::config::StoredTexts::kWhole);
    auto* enabled = Make<QCheckBox>(1046);
    enabled->setChecked(s.Enabled == 1);
    // The stored text is shown as it is (the filter below is connected later): one edited by hand
    // may hold letters the filter replaces, and OK must not change it unless the administrator
    // changes the text.
    auto* message = Field(Make<QLineEdit>(1040), s.Message, 100);
    auto* counter = Make<QLabel>(1142);
    auto* delay = NumberField(Make<QLineEdit>(1044), s.Delay);
    KeepNonNegative(delay);
    auto* port = Make<QComboBox>(1061);
    // Each name shows the device it stands for on this machine (settings "COM1Device",
    // "COM2Device"); the stored value stays the bare name, which is what the recorder reads.
    for (int n : {1, 2}) {
        const QString name = QStringLiteral("COM%1").arg(n);
        port->addItem(QStringLiteral("%1 (%2)").arg(name, ToQ(s.DevicePath(n))), name);
        port->setItemData(n - 1, ToQ(s.DevicePath(n)), Qt::ToolTipRole);
    }
    // The stored name, else the first port, which is the one the recorder takes for any other
    // name. A name the list does not hold is written back as read unless another port is chosen.
    const int at = port->findData(ToQ(s.COMPort));
    port->setCurrentIndex(at >= 0 ? at : 0);
    portShownAtOpen_ = port->currentIndex();
    auto* pin = Field(Make<QLineEdit>(1062), s.SIMPin, 8);
    auto* puk = Field(Make<QLineEdit>(1063), s.SIMPuk, 8);
    pin->setEchoMode(QLineEdit::Password);
    puk->setEchoMode(QLineEdit::Password);
    auto* test = Make<QPushButton>(1045);
    if (test->text().isEmpty()) test->setText("Test");
    auto* grid = new QGridLayout(this);
    grid->addWidget(enabled, 0, 0, 1, 3);
    grid->addWidget(Label(1057), 1, 0);
    // Numbers may be typed with blanks and brackets ("+49 (0) 176 123 45 67").
    grid->addWidget(Field(Make<QLineEdit>(1014), s.Recipient, kNumberFieldLength), 1, 1, 1, 2);
    grid->addWidget(Label(1058), 2, 0);
    grid->addWidget(Field(Make<QLineEdit>(1054), s.SMSCentral, kNumberFieldLength), 2, 1, 1, 2);
    grid->addWidget(Label(1049), 3, 0);
    grid->addWidget(message, 3, 1, 1, 2);
    grid->addWidget(counter, 4, 1, 1, 2);
    grid->addWidget(Label(1051), 5, 0);
    grid->addWidget(delay, 5, 1);
    grid->addWidget(Label(1060), 6, 0);
    grid->addWidget(port, 6, 1);
    grid->addWidget(Label(1064), 7, 0);
    grid->addWidget(pin, 7, 1);
    grid->addWidget(Label(1065), 8, 0);
    grid->addWidget(puk, 8, 1);
    grid->addWidget(Label(1052), 9, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(test);
    buttons->addStretch();
    buttons->addWidget(OkCancel());
    grid->addLayout(buttons, 10, 0, 1, 3);
    ShowCharactersLeft();
    connect(message, &QLineEdit::textChanged, this, &CSmsAlertPanel::OnMessageChanged);
    connect(enabled, &QCheckBox::clicked, this, &CSmsAlertPanel::ApplyEnabling);
    connect(test, &QPushButton::clicked, this, &CSmsAlertPanel::TestSms);
    ApplyEnabling();
}

void CSmsAlertPanel::ApplyEnabling() {
    const bool on = Ctl<QCheckBox>(1046)->isChecked();
    for (int id : {1058, 1054, 1014, 1057, 1040, 1049, 1044, 1051, 1052, 1045, 1061, 1060, 1062, 1064, 1063, 1065})
        Ctl<QWidget>(id)->setEnabled(on);
    if (testing_) Ctl<QWidget>(1045)->setEnabled(false);
}

void CSmsAlertPanel::OnMessageChanged() {
    auto* edit = Ctl<QLineEdit>(1040);
    QString text = edit->text();
    if (FilterSmsText(text)) {
        const QSignalBlocker block(edit);
        edit->setText(text);
        edit->setCursorPosition(static_cast<int>(text.size()));
    }
    ShowCharactersLeft();
}

void CSmsAlertPanel::ShowCharactersLeft() {
    // A longer text kept as it was stored leaves no room: 0, not a count below zero.
    const int left = 100 - vg::ui::CharacterCount(Ctl<QLineEdit>(1040)->text());
    Ctl<QLabel>(1142)->setText(Text(234).arg(std::max(0, left)));
}

void CSmsAlertPanel::accept() {
    vg::config::SmsSettings s = vg::config::ReadSmsSettings(profile_);
    s.Enabled = Ctl<QCheckBox>(1046)->isChecked() ? 1 : 0;
    s.Recipient = FieldText(Ctl<QLineEdit>(1014));
    s.SMSCentral = FieldText(Ctl<QLineEdit>(1054));
    s.Message = FieldText(Ctl<QLineEdit>(1040));
    if (Ctl<QComboBox>(1061)->currentIndex() != portShownAtOpen_)
        s.COMPort = ToStd(Ctl<QComboBox>(1061)->currentData().toString());
    s.SIMPin = FieldText(Ctl<QLineEdit>(1062));
    s.SIMPuk = FieldText(Ctl<QLineEdit>(1063));
    s.Delay = std::max(0, Ctl<QLineEdit>(1044)->text().toInt());
    std::string error;
    if (!vg::config::WriteSmsSettings(profile_, s, &error)) {
        Failure(kMsgNotStored, error);
        return;
    }
    QDialog::accept();
}

void CSmsAlertPanel::TestSms() {
    if (testing_) return;
    const std::string typedCentre = ToStd(Ctl<QLineEdit>(1054)->text()), pin = ToStd(Ctl<QLineEdit>(1062)->text()),
                      puk = ToStd(Ctl<QLineEdit>(1063)->text()), typedRecipient = ToStd(Ctl<QLineEdit>(1014)->text()),
                      text = ToStd(Ctl<QLineEdit>(1040)->text());
    // The numbers as the recorder will send to them: a number it would refuse is named here,
    // not blamed on the modem (and SMS stays on).
    const std::string recipient = vg::CGsmModem::NormaliseNumber(typedRecipient);
    // The field that holds it takes the focus, so the message says which number is meant.
    if (recipient.empty()) {
        Ctl<QLineEdit>(1014)->setFocus();
        Msg(kMsgNoPhoneNumber, ToQ(typedRecipient));
        return;
    }
    const std::string centre = vg::CGsmModem::NormaliseNumber(typedCentre);
    if (centre.empty() && !typedCentre.empty()) {
        Ctl<QLineEdit>(1054)->setFocus();
        Msg(kMsgNoPhoneNumber, ToQ(typedCentre));
        return;
    }
    const int port = Ctl<QComboBox>(1061)->currentIndex() + 1;
    const vg::config::SmsSettings stored = vg::config::ReadSmsSettings(profile_);
    const int baud = stored.Baudrate;
    AlertPeers peers = peers_;
    if (!peers.modemPorts) peers.modemPorts = [stored](int n) { return stored.DevicePath(n); };
    testing_ = true;
    Ctl<QWidget>(1045)->setEnabled(false);
    WaitCursor(true);
    RunInBackground(
        this,
        [=]() -> int {
            vg::CGsmModem modem;
            if (peers.modemPorts) modem.SetPortResolver(peers.modemPorts);
            modem.SetReadTimeoutMs(peers.modemTimeoutMs);
            // A refused number or text is a failed test too, not a silent success.
            const bool ok = modem.Init(port, baud, pin, puk, centre) && modem.SendSms(recipient, text);
            modem.Close();
            return ok ? 1 : 0;
        },
        [this](int ok) {
            WaitCursor(false);
            testing_ = false;
            if (!ok) {
                Failure(190);
                Ctl<QCheckBox>(1046)->setChecked(false);
            }
            ApplyEnabling();
            emit testFinished();
        });
}

}  // namespace steward
