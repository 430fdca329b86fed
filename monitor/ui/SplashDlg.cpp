#include "monitor/ui/SplashDlg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWindow>

#include "monitor/core/MainWindowLayout.h"
#include "platform/LanguageLibrary.h"

namespace {
QString Res(unsigned id) { return QString::fromStdString(vg::LoadResString(id)); }
constexpr int kShowWaitMs = 2000;
}

CSplashDlg::CSplashDlg(QWidget* parent) : QDialog(parent) {
    // Not kept above other windows: under a window manager that would hide what the start-up
    // asks or says (the start password, a message) under the splash, and the recorder would
    // look hung. Opened first, it is below anything that opens after it anyway.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setObjectName(QString::number(kTemplate));
    setWindowTitle(Res(vg::DialogTextId(kTemplate, 0)));
    // The frame and the two pictures of the template.
    auto* frame = new QLabel(this);
    frame->setObjectName("1397");
    frame->setFrameShape(QFrame::Box);
    auto* picture = new QLabel(Res(vg::DialogTextId(kTemplate, 1397)), this);
    picture->setObjectName("1394");
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet("background-color: #203050; color: white; font-size: 20px;");
    auto* second = new QLabel(this);
    second->setObjectName("1395");
    second->hide();
    OnInitDialog();
}

bool CSplashDlg::OnInitDialog() {
    QRect screen(0, 0, 800, 600);
    if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->geometry();
    setGeometry(screen.width() / 2 - 200, screen.height() / 2 - 140, 401, 281);
    show();
    for (const char* id : {"1397", "1394", "1395"}) {
        if (auto* w = findChild<QWidget*>(id)) w->setGeometry(0, 0, 401, 281);
    }
    if (auto* w = findChild<QWidget*>("1394")) w->show();
    raise();
    // The start-up goes on on this thread (the devices are programmed before the main window
    // shows, a device may take seconds to reboot): the splash must be on the screen before
    // that, so wait until the window system shows it (a window manager maps it only when it
    // has placed it) and draw it then. Bounded, for a window system that never says so.
    QElapsedTimer waited;
    waited.start();
    while (!(windowHandle() && windowHandle()->isExposed()) && waited.elapsed() < kShowWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    repaint();
    QCoreApplication::processEvents();
    return true;
}
