#include "common/ui/QtMessagePresenter.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include "common/ui/ModalDialogs.h"

namespace vg::ui {

namespace {

constexpr QChar kZeroWidthSpace(0x200B);

// A box's label wraps only where a line may break, and a long path is mostly one word: a folder
// name without a blank or a hyphen would run past the box's right edge and be cut off. Zero-width
// spaces after its slashes and within any long run without one let it wrap there, so the whole
// text shows; they are not seen. They go only between two whole letters as a reader sees them
// (never inside an accented letter or a composed emoji), and never into rich text, whose tags
// they would break.
QString Breakable(const QString& text) {
    if (Qt::mightBeRichText(text) || text.contains(kZeroWidthSpace)) return text;
    constexpr int kLongRun = 40;
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        out += c;
        if (c.isSpace()) {
            run = 0;
            continue;
        }
        ++run;
        if (i + 1 >= text.size() || (c != QLatin1Char('/') && run < kLongRun)) continue;
        letters.setPosition(i + 1);
        if (!letters.isAtBoundary()) continue;
        out += kZeroWidthSpace;
        run = 0;
    }
    return out;
}

// The box's text can be selected and copied: what is copied while the box is open is the text
// as given, without the break points added to it (a path copied from a box must be the path).
// Breaks are added only to a text that has no zero-width space of its own, so every one taken
// out here is one that was added.
class CopiesTextAsGiven : public QObject {
public:
    explicit CopiesTextAsGiven(QMessageBox* box) : QObject(box) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return;
        connect(clipboard, &QClipboard::dataChanged, this, [this] { Clean(QClipboard::Clipboard); });
        connect(clipboard, &QClipboard::selectionChanged, this, [this] { Clean(QClipboard::Selection); });
    }

private:
    static void Clean(QClipboard::Mode mode) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        QString copied = clipboard->text(mode);
        if (copied.contains(kZeroWidthSpace)) clipboard->setText(copied.remove(kZeroWidthSpace), mode);
    }
};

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
    const QString given = QString::fromStdString(text);
    QMessageBox box(icon, QString::fromStdString(title_), Breakable(given), shown);
    if (box.text() != given) new CopiesTextAsGiven(&box);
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
