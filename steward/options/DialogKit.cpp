/*
 * Provides the shared dialog base and a helper that runs work off the window thread.
 * RunInBackground runs work on the global thread pool and posts its result back through the
 * application object; done runs only if the context object still exists. StewardDialog names
 * itself by its template id and takes its title from the template's caption 0. Controls made
 * through Make get a matching object name, so Ctl and the tests find them by number. OkCancel adds
 * buttons named 1 and 2.
 */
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


namespace steward {

// The returned future becomes ready on the pool thread right after the result has been posted,
// possibly before done runs.
std::shared_future<void> RunInBackground(QObject* context, std::function<int()> work,
                                         std::function<void(int)> done) {
    // The QPointer is created here on the caller's thread and then moved into the pool task; it
    // becomes null once context is destroyed.
    QPointer<QObject> guard(context);
    auto finished = std::make_shared<std::promise<void>>();
    std::shared_future<void> result = finished->get_future().share();
    QThreadPool::globalInstance()->start(
        [guard = std::move(guard), work = std::move(work), done = std::move(done), finished]() mutable {
            // Runs entirely on the pool thread, so work must not touch widgets.
            const int value = work();
            // The result goes through the application object, which outlives every window:
            // context may be destroyed at any moment, so only the window thread looks at the
            // guard.
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app,
                    [guard = std::move(guard), done = std::move(done), value] {
                        // Runs on the application object's thread; a null guard drops the result
                        // silently.
                        if (guard) done(value);
                    },
                    Qt::QueuedConnection);
            // Set even when no application object exists, in which case done is never called.
            finished->set_value();
        });
    return result;
}

// The object name is the template id, which the modal handler and tests use to tell dialogs apart;
// an empty caption 0 keeps the default title.
StewardDialog::StewardDialog(int templateId, QWidget* parent) : HelpDialog(templateId, parent) {
    setObjectName(QString::number(templateId));
    const QString title = Caption(templateId, 0);
    if (!title.isEmpty()) setWindowTitle(title);
}

void StewardDialog::SaveShot(QWidget* window, const QString& name) {
    const QByteArray dir = qgetenv("STEWARD_SHOTS");
    // Without the environment variable this does nothing, so normal runs never write pictures.
    if (dir.isEmpty()) return;
    vg::ui::SaveShot(*window, dir.toStdString(), name.toStdString());
}

// Only buttons, labels and group boxes receive a caption; other widgets and empty captions keep
// their current text.
void StewardDialog::SetText(QWidget* w, int id) {
    const QString text = Caption(HelpId(), id);
    if (text.isEmpty()) return;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
}

QWidget* StewardDialog::Label(int id) { return Make<QLabel>(id); }

void StewardDialog::Msg(unsigned id, const QString& name) {
    // Only a null QString (the default argument) picks the plain message; an empty but non-null
    // name still goes the name path.
    if (name.isNull()) vg::ShowMessageId(id);
    else vg::ShowNameMessage(ToStd(name), id);
}

QWidget* StewardDialog::OkCancel() {
    auto* box = new QDialogButtonBox(this);
    QPushButton* ok = box->addButton(QDialogButtonBox::Ok);
    QPushButton* cancel = box->addButton(QDialogButtonBox::Cancel);
    // The numeric names let Ctl<QPushButton>(1) and (2) find these buttons like any other control.
    ok->setObjectName("1");
    cancel->setObjectName("2");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return box;
}

}  // namespace steward
