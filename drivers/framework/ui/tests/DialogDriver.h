#pragma once
// Drives a driver's modal dialogs from a test through the process's modal seam (common/ui): the
// test's code gets the dialog shown but not blocking and clicks its controls by id.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "common/ui/ModalDialogs.h"

namespace vg::test {

// A process-wide QApplication for tests (offscreen).
inline QApplication* TestApplication() {
    static int argc = 1;
    static char name[] = "driver_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? qApp : new QApplication(argc, argv);
    return app;
}

// Answers the next modal dialog through the process's modal seam: it must be named name; it is
// shown (offscreen, not blocking), handle works its controls and normally closes it. One dialog:
// the handler in place before comes back after it. Call before the code that opens the dialog.
inline void WhenModal(const QString& name, std::function<void(QWidget*)> handle) {
    auto previous = std::make_shared<vg::ui::ModalHandler>();
    *previous = vg::ui::SetModalHandler([name, handle, previous](QDialog& dialog) -> int {
        vg::ui::SetModalHandler(*previous);
        dialog.setResult(QDialog::Rejected);
        EXPECT_EQ(dialog.objectName(), name);
        if (dialog.objectName() != name) return QDialog::Rejected;
        dialog.setModal(true);
        dialog.show();
        QApplication::processEvents();
        handle(&dialog);
        QApplication::processEvents();
        if (dialog.isVisible()) {
            ADD_FAILURE() << "dialog " << name.toStdString() << " was left open";
            dialog.reject();
        }
        return dialog.result();
    });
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
