/*
 * Lets the user edit a private copy of the main settings: the constructor fills check boxes, a
 * spin box and a line edit from that copy, lays them out, and wires the password, e-mail and SMS
 * buttons. ApplyProtection greys the protected operations whenever the protection box is
 * unchecked. It runs once at the end of construction and again on every click. accept validates
 * the log folder first and copies the control values back into settings only if every check
 * passes.
 */
#include "steward/options/OptionsDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/ui/CharacterLimit.h"
#include "steward/core/StewardStrings.h"

namespace steward {

namespace {
// Check boxes and the settings they hold; `inverted`: checked means 0.
struct CheckField {
    // Control id of the check box.
    int id;
    // Pointer to the int member of GeneralSettings that the box reads and writes.
    int vg::config::GeneralSettings::*field;
    bool inverted;
};
// Both the constructor and accept walk this table, so adding a row here both fills and saves a new
// box.
const CheckField kGeneralChecks[] = {
    {1022, &vg::config::GeneralSettings::EnableProtection, false},
    {1028, &vg::config::GeneralSettings::EnableStartup, false},
    {1029, &vg::config::GeneralSettings::EnableShutdown, false},
    {1023, &vg::config::GeneralSettings::EnableManual, false},
    {1024, &vg::config::GeneralSettings::EnableBrowser, false},
    {1066, &vg::config::GeneralSettings::EnablePtz, false},
    {1027, &vg::config::GeneralSettings::EnableQuick, false},
    {1021, &vg::config::GeneralSettings::HotSpotAlert, false},
    {1151, &vg::config::GeneralSettings::SendEmailOnFailure, true},
    {1152, &vg::config::GeneralSettings::SendSMSOnFailure, true},
};
// Used when the language library gives no caption, so the button never appears blank.
QPushButton* Named(QPushButton* b, const char* fallback) {
    if (b->text().isEmpty()) b->setText(fallback);
    return b;
}
}  // namespace

COptionsDlg::COptionsDlg(const vg::config::MainSettings& s, vg::UserProfile& profile, const AlertPeers& peers,
                         QWidget* parent)
    : StewardDialog(140, parent), settings(s), profile_(profile), peers_(peers) {
    for (const CheckField& c : kGeneralChecks) {
        auto* box = Make<QCheckBox>(c.id);
        const int value = settings.general.*c.field;
        // Example: SendEmailOnFailure 1 with inverted true gives value == 0 false, so box 1151
        // starts unchecked.
        box->setChecked(c.inverted ? value == 0 : value != 0);
    }
    Make<QCheckBox>(1069)->setChecked(settings.screen.DisableScreenUpdate != 0);
    auto* days = Make<QSpinBox>(1014);
    // The range must cover any stored LogDays, or setValue would clamp it and accept would save
    // the clamped value.
    days->setRange(0, 100000);
    days->setValue(settings.general.LogDays);
    auto* path = Make<QLineEdit>(1030);
    vg::ui::SetTextWithin(path, ToQ(settings.general.LogPath), 255);  // what the recorder reads back whole
    auto* password = Named(Make<QPushButton>(1025), "Change password...");
    auto* mail = Named(Make<QPushButton>(1031), "E-mail...");
    auto* sms = Named(Make<QPushButton>(1032), "SMS...");

    // Gathers protection, its label, the six protected operations and the password button into one
    // grid.
    auto* protection = new QGroupBox(this);
    auto* pg = new QGridLayout(protection);
    pg->addWidget(Ctl<QCheckBox>(1022), 0, 0, 1, 2);
    pg->addWidget(Label(1026), 1, 0, 1, 2);
    int i = 0;
    // Two columns: i/2 picks the row and i%2 the column, so 1023 (i = 2) lands at row 3, column 0,
    // and 1027 (i = 5) at row 4, column 1.
    for (int id : {1028, 1029, 1023, 1024, 1066, 1027}) {
        pg->addWidget(Ctl<QCheckBox>(id), 2 + i / 2, i % 2);
        ++i;
    }
    pg->addWidget(password, 5, 0);
    auto* log = new QGridLayout;
    log->addWidget(Label(1033), 0, 0);
    log->addWidget(path, 0, 1);
    log->addWidget(Label(1034), 1, 0);
    log->addWidget(days, 1, 1);
    auto* alerts = new QHBoxLayout;
    alerts->addWidget(mail);
    alerts->addWidget(sms);
    alerts->addStretch();
    auto* top = new QVBoxLayout(this);
    top->addWidget(protection);
    top->addLayout(log);
    for (int id : {1069, 1021, 1151, 1152}) top->addWidget(Ctl<QCheckBox>(id));
    top->addLayout(alerts);
    top->addWidget(OkCancel());

    // clicked fires only on user or click() toggles, not on setChecked, which is why the
    // constructor calls ApplyProtection itself.
    connect(Ctl<QCheckBox>(1022), &QCheckBox::clicked, this, &COptionsDlg::ApplyProtection);
    connect(password, &QPushButton::clicked, this, [this] {
        std::string changed;
        // An unset changePassword leaves the button inert; a refused change keeps the old stored
        // text in this dialog's copy.
        if (changePassword && changePassword(this, settings.adminPassword, changed)) settings.adminPassword = changed;
    });
    connect(mail, &QPushButton::clicked, this, [this] {
        // Each panel writes its own settings to the profile, independent of whether this dialog
        // later ends with OK.
        CEmailAlertPanel panel(profile_, peers_, this);
        RunModal(panel);
    });
    connect(sms, &QPushButton::clicked, this, [this] {
        CSmsAlertPanel panel(profile_, peers_, this);
        RunModal(panel);
    });
    // Applies the greying for the value just read, before the dialog is shown.
    ApplyProtection();
}

void COptionsDlg::ApplyProtection() {
    // The protected operations keep their values when protection is off; they are only greyed.
    const bool on = Ctl<QCheckBox>(1022)->isChecked();
    // 1026 is the label above the six boxes, greyed along with them.
    for (int id : {1028, 1029, 1023, 1024, 1066, 1027, 1026}) Ctl<QWidget>(id)->setEnabled(on);
}

void COptionsDlg::accept() {
    // A folder confirmed as it is shown stays as it was read (a name read as Windows-1252).
    const std::string path = KeptText(settings.general.LogPath, Ctl<QLineEdit>(1030)->text());
    // On a refused text the method returns and the dialog stays open; nothing has been written to
    // settings yet.
    if (!vg::CheckTypedText(path, str::kUnstorableText, str::kZeroByteText)) return;
    // On refusal, focus goes back to the folder field so the user can correct it.
    if (!vg::config::IsAcceptableLogPath(path)) {
        Ctl<QLineEdit>(1030)->setFocus();
        Msg(kMsgLogPathNotAbsolute);
        return;
    }
    for (const CheckField& c : kGeneralChecks) {
        const bool checked = Ctl<QCheckBox>(c.id)->isChecked();
        // checked != inverted: box 1151 checked with inverted true stores 0, while box 1022
        // checked stores 1.
        settings.general.*c.field = (checked != c.inverted) ? 1 : 0;
    }
    settings.screen.DisableScreenUpdate = Ctl<QCheckBox>(1069)->isChecked() ? 1 : 0;
    settings.general.LogDays = Ctl<QSpinBox>(1014)->value();
    settings.general.LogPath = path;
    // Reached only after both path checks, so a refused folder leaves every field of settings
    // untouched.
    QDialog::accept();
}

}  // namespace steward
