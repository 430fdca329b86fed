#pragma once
// Drives a driver's modal windows from a test: waits on the window thread (events flowing) until
// the modal window named name is up, then hands it to the test's code, which clicks controls by
// their id. A window that does not come within the time-out fails the test.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace vg::test {

// A process-wide QApplication for tests (offscreen).
inline QApplication* TestApplication() {
    static int argc = 1;
    static char name[] = "driver_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? qApp : new QApplication(argc, argv);
    return app;
}

// Runs handle(window) once the modal window named name is up (checked every 20 ms, up to
// timeoutMs). Call before the code that opens the window; the handler runs inside its exec().
inline void WhenModal(const QString& name, std::function<void(QWidget*)> handle, int timeoutMs = 30000) {
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, name, handle, clock, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == name && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            handle(modal);
            return;
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "window " << name.toStdString() << " did not open";
            if (modal) modal->close();
        }
    });
    timer->start(20);
}

template <class T = QWidget>
T* Control(QWidget* window, int id) {
    T* found = window->findChild<T*>(QString::number(id));
    EXPECT_NE(found, nullptr) << "control " << id;
    return found;
}

inline void Click(QWidget* window, int id) {
    if (auto* button = Control<QAbstractButton>(window, id)) button->click();
}

// Saves what window shows under build/shots/<name>.png.
inline void Shot(QWidget* window, const std::string& name) {
    const QString folder = QString(VIGIL_BINARY_DIR) + "/shots";
    QDir().mkpath(folder);
    window->grab().save(folder + "/" + QString::fromStdString(name) + ".png");
}

}  // namespace vg::test
