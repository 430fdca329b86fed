#include "common/ui/TerminateSignals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vg::ui {

namespace {
int g_signalPipe[2] = {-1, -1};
bool g_terminating = false;  // set and read on the window thread only

void OnTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}
}  // namespace

void CloseWindowsOnTerminate(std::function<void()> beforeClosing) {
    if (g_signalPipe[0] >= 0 || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // The handler only writes a byte; the window thread reads it and closes the windows.
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [beforeClosing = std::move(beforeClosing)] {
        char buffer[16];
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        g_terminating = true;
        if (beforeClosing) beforeClosing();
        QApplication::closeAllWindows();
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

bool TerminateRequested() { return g_terminating; }

}  // namespace vg::ui
