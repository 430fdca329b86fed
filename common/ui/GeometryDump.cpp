/*
 * Publishes the screen rectangle, state and text of each visible window and each named control as
 * compact JSON, rewritten on a timer. StartGeometryDumpFromEnv starts the timer; each tick
 * Snapshot walks the top-level widgets and then their descendants, using Place for coordinates and
 * TextOf for the text.
 */
#include "common/ui/GeometryDump.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

namespace vg::ui {
namespace {

// Text by widget kind: for a slider its value as a number, and an empty string for kinds not
// listed.
QString TextOf(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
    if (auto* s = qobject_cast<const QAbstractSpinBox*>(w)) return s->text();
    if (auto* s = qobject_cast<const QAbstractSlider*>(w)) return QString::number(s->value());
    return {};
}

QJsonObject Place(const QWidget* w) {
    // The top-left corner is mapped to screen coordinates; for a top-level window, width and
    // height exclude the window system's frame.
    const QPoint p = w->mapToGlobal(QPoint(0, 0));
    return {{"x", p.x()}, {"y", p.y()}, {"w", w->width()}, {"h", w->height()}};
}

QByteArray Snapshot() {
    QJsonArray windows, controls;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        QJsonObject win = Place(top);
        win["id"] = top->objectName();
        win["title"] = top->windowTitle();
        win["active"] = top->isActiveWindow();
        // The window system's id: what stacking and focus are looked up by.
        win["xid"] = QString::number(top->winId());
        windows.append(win);
        for (QWidget* w : top->findChildren<QWidget*>()) {
            const QString id = w->objectName();
            // Qt's own inner widgets (scroll area viewports and the like) are not controls.
            if (id.isEmpty() || id.startsWith("qt_") || !w->isVisible() || w->window() != top) continue;
            QJsonObject c = Place(w);
            c["window"] = top->objectName();
            c["id"] = id;
            c["enabled"] = w->isEnabled();
            // The key "checked" appears only for checkable buttons.
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) c["checked"] = b->isChecked();
            c["text"] = TextOf(w);
            controls.append(c);
        }
    }
    return QJsonDocument(QJsonObject{{"time", QDateTime::currentMSecsSinceEpoch()}, {"windows", windows},
                                     {"controls", controls}})
        .toJson(QJsonDocument::Compact);
}

}  // namespace

void StartGeometryDumpFromEnv() {
    const char* path = std::getenv("VG_GEOMETRY_DUMP");
    // Nothing is started when the variable is unset or empty, or when there is no application
    // object.
    if (!path || !*path || !qApp) return;
    auto* timer = new QTimer(qApp);
    timer->setInterval(200);
    // Written on every tick: the time in it tells the reader that the window thread is alive.
    QObject::connect(timer, &QTimer::timeout, qApp, [file = QString::fromLocal8Bit(path)] {
        // QSaveFile writes to a temporary file and renames it on commit, so a reader never sees
        // half a snapshot. A failed open skips only this tick.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly)) return;
        out.write(Snapshot());
        out.commit();
    });
    timer->start();
}

}  // namespace vg::ui
