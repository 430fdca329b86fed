#include "steward/ptz/PresetNameDlg.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/ui/CharacterLimit.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "steward/core/DialogButtons.h"
#include "steward/core/DialogSupport.h"

namespace steward {

CPresetNameDlg::CPresetNameDlg(QWidget* parent) : HelpDialog(kTemplate, parent) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(Caption(kTemplate, 0, "Preset Name"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeControl<QLabel>(this, 1140, Caption(kTemplate, 1140, "Name:")));
    edit_ = MakeControl<QLineEdit>(this, 1141);
    vg::ui::LimitCharacters(edit_, 255);
    layout->addWidget(edit_);
    layout->addWidget(OkCancelButtons(this, kTemplate));
}

int CPresetNameDlg::Exec() {
    edit_->setText(ToQ(name));
    return vg::ui::RunModal(*this);
}

void CPresetNameDlg::accept() {
    // The name as it was read while the field still shows it (a name read as Windows-1252).
    const std::string typed = KeptText(name, edit_->text());
    if (edit_->text().trimmed().isEmpty()) {
        vg::ShowMessageId(298);
        return;
    }
    // The settings file cannot carry a line break or a double quote: the program's common
    // message says so (the "enter a name" text would not).
    constexpr unsigned kUnstorableText = 5001, kZeroByteText = 5007;
    if (!vg::CheckTypedText(typed, kUnstorableText, kZeroByteText)) return;
    name = typed;
    HelpDialog::accept();
}

}  // namespace steward
