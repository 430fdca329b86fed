#include "steward/options/DialogKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>

#include "platform/LanguageLibrary.h"

namespace steward {

namespace {
MessageHandler& Messages() {
    static MessageHandler handler;
    return handler;
}
ModalHandler& Modals() {
    static ModalHandler handler;
    return handler;
}
}  // namespace

QString Str(unsigned id) {
    const std::string text = vg::LoadResString(id);
    return text.empty() ? QStringLiteral("#%1").arg(id) : QString::fromUtf8(text.c_str());
}

QString Caption(int templateId, int controlId) {
    return QString::fromUtf8(vg::LoadResString(static_cast<unsigned>(templateId * 10000 + controlId)).c_str());
}

std::string ToStd(const QString& text) { return text.toUtf8().toStdString(); }
QString FromStd(const std::string& text) { return QString::fromUtf8(text.c_str(), static_cast<int>(text.size())); }

void SetMessageHandler(MessageHandler handler) { Messages() = std::move(handler); }

int Message(QWidget* parent, unsigned id, const QString& name) {
    QString text = Str(id);
    if (!name.isNull()) text = QStringLiteral("\"%1\": %2").arg(name, text);
    if (Messages()) return Messages()(id, text);
    return QMessageBox::warning(parent, QApplication::applicationDisplayName(), text);
}

void SetModalHandler(ModalHandler handler) { Modals() = std::move(handler); }

int RunModal(QDialog& dialog) {
    if (Modals()) return Modals()(dialog);
    return dialog.exec();
}

void RunInBackground(QObject* context, std::function<int()> work, std::function<void(int)> done) {
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, work = std::move(work), done = std::move(done)]() mutable {
        const int result = work();
        QObject* target = guard.data();
        if (!target) return;
        QMetaObject::invokeMethod(
            target, [guard, done = std::move(done), result] {
                if (guard) done(result);
            },
            Qt::QueuedConnection);
    });
}

StewardDialog::StewardDialog(int templateId, QWidget* parent) : HelpDialog(templateId, parent) {
    setObjectName(QString::number(templateId));
    const QString title = Caption(templateId, 0);
    if (!title.isEmpty()) setWindowTitle(title);
}

void StewardDialog::SaveShot(QWidget* window, const QString& name) {
    const QByteArray dir = qgetenv("STEWARD_SHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    window->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

void StewardDialog::SetText(QWidget* w, int id) {
    const QString text = Caption(HelpId(), id);
    if (text.isEmpty()) return;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
}

QWidget* StewardDialog::Label(int id) { return Make<QLabel>(id); }

QWidget* StewardDialog::OkCancel() {
    auto* box = new QDialogButtonBox(this);
    QPushButton* ok = box->addButton(QDialogButtonBox::Ok);
    QPushButton* cancel = box->addButton(QDialogButtonBox::Cancel);
    ok->setObjectName("1");
    cancel->setObjectName("2");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return box;
}

}  // namespace steward
