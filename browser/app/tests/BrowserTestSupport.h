#pragma once
// Shared pieces of the browser's window tests: one QApplication, mouse clicks, screenshots.
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <string>
#include <thread>

#include "browser/ui/ImageView.h"
#include "browser/ui/ThumbnailWnd.h"

namespace btest {

// Made once and never destroyed: tearing Qt down during static destruction is not safe.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "browser_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

inline void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : button,
                  held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void Click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    Mouse(w, QEvent::MouseButtonPress, at, button);
    Mouse(w, QEvent::MouseButtonRelease, at, button);
}

// Runs the event loop until the pictures asked for in w (its image view and thumbnails) have
// come from the decoder; false when they have not within 5 s.
inline bool PicturesArrived(QWidget* w) {
    auto loading = [w] {
        QList<QWidget*> all = w->findChildren<QWidget*>();
        all.push_back(w);
        for (QWidget* c : all) {
            if (auto* v = qobject_cast<CImageView*>(c); v && v->Loading()) return true;
            if (auto* t = qobject_cast<CThumbnailWnd*>(c); t && t->Loading()) return true;
        }
        return false;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (loading()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QApplication::processEvents();
    return true;
}

// Saves an offscreen grab under build/shots/ for a look at what the test opened, once its
// pictures have arrived.
inline QImage Shot(QWidget* w, const std::string& name) {
    PicturesArrived(w);
    const QString dir = QStringLiteral(VIGIL_BINARY_DIR "/shots");
    QDir().mkpath(dir);
    QImage image = w->grab().toImage();
    image.save(dir + "/" + QString::fromStdString(name) + ".png");
    return image;
}

// The top-level browse windows that are still there (not deleted).
inline int BrowseWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "129") ++n;
    return n;
}

inline QWidget* BrowseWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "129") return w;
    return nullptr;
}

}  // namespace btest
