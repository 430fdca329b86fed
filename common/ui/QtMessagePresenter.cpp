#include "common/ui/QtMessagePresenter.h"

#include <QMessageBox>

#include "common/ui/ModalDialogs.h"

namespace vg::ui {

MessageAnswer QtMessagePresenter::Present(unsigned id, const std::string& text, MessageButtons buttons) {
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons shown = QMessageBox::Ok;
    if (buttons == MessageButtons::YesNo) {
        icon = QMessageBox::Question;
        shown = QMessageBox::Yes | QMessageBox::No;
    } else if (buttons == MessageButtons::OkCancel) {
        icon = QMessageBox::Warning;
        shown = QMessageBox::Ok | QMessageBox::Cancel;
    } else if (buttons == MessageButtons::Error) {
        icon = QMessageBox::Critical;
    }
    QMessageBox box(icon, QString::fromStdString(title_), QString::fromStdString(text), shown);
    box.setObjectName(QStringLiteral("message%1").arg(id));
    const int answer = RunModal(box, CurrentMessageOwner());
    switch (buttons) {
    case MessageButtons::Ok:
    case MessageButtons::Error: return MessageAnswer::Ok;
    case MessageButtons::YesNo: return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    case MessageButtons::OkCancel: return answer == QMessageBox::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
    }
    return MessageAnswer::Ok;
}

std::unique_ptr<MessagePresenter> MakeProgramPresenter(const std::string& title) {
    if (auto recording = PresenterFromEnvironment()) return recording;
    return std::make_unique<QtMessagePresenter>(title);
}

}  // namespace vg::ui
