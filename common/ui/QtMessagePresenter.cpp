#include "common/ui/QtMessagePresenter.h"

#include <QMessageBox>

#include "common/ui/ModalDialogs.h"

namespace vg::ui {

MessageAnswer QtMessagePresenter::Present(unsigned id, const std::string& text, MessageButtons buttons) {
    QMessageBox box(buttons == MessageButtons::YesNo ? QMessageBox::Question : QMessageBox::Information,
                    QString::fromStdString(title_), QString::fromStdString(text),
                    buttons == MessageButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok);
    box.setObjectName(QStringLiteral("message%1").arg(id));
    const int answer = RunModal(box);
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

std::unique_ptr<MessagePresenter> MakeProgramPresenter(const std::string& title) {
    if (auto recording = PresenterFromEnvironment()) return recording;
    return std::make_unique<QtMessagePresenter>(title);
}

}  // namespace vg::ui
