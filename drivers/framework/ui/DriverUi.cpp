/*
 * Window-thread helpers for driver dialogs: device work kept off the window thread, captions
 * looked up in the current language library by template and control id, error messages, and a
 * check for the window thread.
 */
#include "drivers/framework/ui/DriverUi.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QThread>
#include <QWidget>
#include <thread>

#include "common/ui/MessageBoxes.h"
#include "platform/LanguageLibrary.h"

namespace vg::drvui {

void RunOffWindowThread(const std::function<void()>& work) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QEventLoop loop;
    std::thread worker([&] {
        work();
        // The quit is queued to the loop's own thread. It is handled once exec processes events,
        // so it still ends the loop when work finishes before exec starts.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // join follows exec, and the override cursor is restored only after both.
    worker.join();
    QApplication::restoreOverrideCursor();
}

QString Text(unsigned id) {
    const LanguageLibrary* language = LanguageLibrary::Current();
    return language ? QString::fromStdString(language->String(id)) : QString();
}

QString Caption(int templateId, int controlId) {
    // Template 129 and control 1019 give string 1291019; control 0 gives 1290000, the title.
    return Text(static_cast<unsigned>(templateId * 10000 + controlId));
}

void ApplyCaptions(QWidget* dialog, int templateId) {
    const QString title = Caption(templateId, 0);
    if (!title.isEmpty()) dialog->setWindowTitle(title);
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        QString name = child->objectName();
        // "label1019" is read as id 1019 and captioned only when it is a QLabel; a QLabel named by
        // a bare id gets no caption. Non-numeric names and ids of 0 or less are skipped.
        const bool label = name.startsWith("label");
        if (label) name = name.mid(5);
        bool ok = false;
        const int id = name.toInt(&ok);
        if (!ok || id <= 0) continue;
        const QString text = Caption(templateId, id);
        if (text.isEmpty()) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            button->setText(text);
        } else if (auto* text_label = qobject_cast<QLabel*>(child); text_label && label) {
            text_label->setText(text);
        }
    }
}

void ShowDriverMessage(unsigned id) { ShowMessageId(id, MessageButtons::Error); }

bool OnWindowThread() {
    QCoreApplication* app = QCoreApplication::instance();
    // False when no application exists, when the application is not a QApplication, or off its
    // thread.
    return qobject_cast<QApplication*>(app) != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace vg::drvui
