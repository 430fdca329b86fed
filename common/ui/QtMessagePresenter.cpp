#include "common/ui/QtMessagePresenter.h"

#include <QMessageBox>

#include "common/ui/ModalDialogs.h"

namespace vg::ui {

namespace {

// A box's label wraps only where a line may break, and a long path is mostly one word: a folder
// name without a blank or a hyphen would run past the box's right edge and be cut off. Zero-width
// spaces after its slashes and within any long run without one let it wrap there, so the whole
// text shows; they are not seen.
QString Breakable(const QString& text) {
    constexpr int kLongRun = 40;
    constexpr QChar kZeroWidthSpace(0x200B);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    int run = 0;
    for (const QChar c : text) {
        out += c;
        if (c.isSpace()) {
            run = 0;
            continue;
        }
        // Never between the two halves of one letter.
        if (!c.isHighSurrogate() && (c == QLatin1Char('/') || ++run >= kLongRun)) {
            out += kZeroWidthSpace;
            run = 0;
        }
    }
    return out;
}

}  // namespace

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
    QMessageBox box(icon, QString::fromStdString(title_), Breakable(QString::fromStdString(text)), shown);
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
