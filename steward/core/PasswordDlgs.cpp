#include "steward/core/PasswordDlgs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/config/PasswordCipher.h"
#include "common/ui/CharacterLimit.h"
#include "common/ui/MessageBoxes.h"
#include "steward/core/DialogButtons.h"
#include "steward/core/DialogSupport.h"
#include "steward/core/StewardStrings.h"

namespace steward {

namespace {
QLineEdit* PasswordEdit(QWidget* parent, int id) {
    auto* e = MakeControl<QLineEdit>(parent, id);
    e->setEchoMode(QLineEdit::Password);
    vg::ui::LimitCharacters(e, 255);
    return e;
}

std::string Stored(const std::string& typed, bool cipher, const std::string& key) {
    return cipher ? vg::config::EncipherPassword(typed, key) : typed;
}
}  // namespace

CAdminPasswordDlg::CAdminPasswordDlg(const QString& caption, const QString& prompt, std::string stored, bool cipher,
                                     std::string key, QWidget* parent)
    : HelpDialog(kAdminPasswordTemplate, parent), stored_(std::move(stored)), cipher_(cipher), key_(std::move(key)) {
    setObjectName(QString::number(kAdminPasswordTemplate));
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeControl<QLabel>(this, 1028, prompt));
    password_ = PasswordEdit(this, 1029);
    layout->addWidget(password_);
    layout->addWidget(OkCancelButtons(this, kAdminPasswordTemplate));
}

void CAdminPasswordDlg::accept() {
    // An empty stored password is matched only by an empty entry; otherwise the typed text is
    // enciphered (cipher mode: as UTF-8, and as Windows-1252 for one set on Windows) and the
    // stored texts compared exactly.
    correct_ = vg::config::TypedPasswordMatches(stored_, password_->text().toStdString(), cipher_, key_);
    QDialog::accept();
}

CChangePasswordDlg::CChangePasswordDlg(std::string storedOld, bool cipher, std::string key, QWidget* parent)
    : HelpDialog(kChangePasswordTemplate, parent), stored_(std::move(storedOld)), cipher_(cipher), key_(std::move(key)) {
    setObjectName(QString::number(kChangePasswordTemplate));
    setWindowTitle(Caption(kChangePasswordTemplate, 0, "Change password"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    old_ = PasswordEdit(this, 1027);
    new_ = PasswordEdit(this, 1029);
    again_ = PasswordEdit(this, 1028);
    form->addRow(Caption(kChangePasswordTemplate, 1027, "Old password:"), old_);
    form->addRow(Caption(kChangePasswordTemplate, 1029, "New password:"), new_);
    form->addRow(Caption(kChangePasswordTemplate, 1028, "New password again:"), again_);
    layout->addLayout(form);
    layout->addWidget(OkCancelButtons(this, kChangePasswordTemplate));
}

void CChangePasswordDlg::accept() {
    // A plain password read as Windows-1252 is the one typed as it is shown.
    const bool right = cipher_ ? vg::config::TypedPasswordMatches(stored_, old_->text().toStdString(), true, key_)
                               : KeptText(stored_, old_->text()) == stored_;
    if (!right) {
        vg::ShowMessageId(str::kOldPasswordWrong, vg::MessageButtons::Error);
        return;
    }
    const std::string typed = new_->text().toStdString();
    if (typed != again_->text().toStdString()) {
        vg::ShowMessageId(str::kNewPasswordsDiffer);
        return;
    }
    // A plain password is stored as typed between double quotes: refuse what the file cannot hold.
    if (!cipher_ && !vg::CheckTypedText(typed, str::kUnstorableText, str::kZeroByteText)) return;
    result_ = Stored(typed, cipher_, key_);
    QDialog::accept();
}

}  // namespace steward
