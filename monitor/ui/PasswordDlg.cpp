/*
 * Builds the password dialog: a prompt label, a masked edit capped at kMaxLength characters, and
 * OK and Cancel buttons. OK compares the typed text with the stored text, using the encipher flag
 * and key the caller set, and then accepts whether or not the texts matched. Cancel rejects. The
 * key starts as the default cipher key until SetCipherKey replaces it.
 */
#include "monitor/ui/PasswordDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/config/PasswordCipher.h"
#include "common/ui/CharacterLimit.h"
#include "monitor/core/MainWindowLayout.h"
#include "platform/LanguageLibrary.h"

namespace {
constexpr unsigned kStrPrompt = 60001;
QString Res(unsigned id) { return QString::fromStdString(vg::LoadResString(id)); }
}  // namespace

// The dialog and its controls carry ids as object names: the template number, edit 1029, OK "1",
// Cancel "2".
CPasswordDlg::CPasswordDlg(QWidget* parent) : HelpDialog(kTemplate, parent), key_(vg::config::kDefaultCipherKey) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(Res(vg::DialogTextId(kTemplate, 0)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Res(kStrPrompt), this));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QString::number(kEditId));
    edit_->setEchoMode(QLineEdit::Password);
    // The administration program's password fields take as many characters, no more.
    vg::ui::LimitCharacters(edit_, kMaxLength);
    layout->addWidget(edit_);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(Res(vg::DialogTextId(kTemplate, 1)), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(Res(vg::DialogTextId(kTemplate, 2)), this);
    cancel->setObjectName(QStringLiteral("2"));
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// matched_ stays false unless OK runs. Because OK always accepts, callers must check Matched() as
// well as the result.
void CPasswordDlg::OnOK() {
    const std::string typed = edit_->text().toStdString();
    matched_ = vg::config::TypedPasswordMatches(stored_, typed, encipher_, key_);
    accept();
}
