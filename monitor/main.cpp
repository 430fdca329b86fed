// Virered: the recorder program.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

#include "common/ui/MessageBoxes.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/ui/MonitorDlg.h"
#include "monitor/ui/RecorderUi.h"
#include "common/ui/QtMessagePresenter.h"

namespace {
int g_signalPipe[2] = {-1, -1};

void OnTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}
}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    // Unattended runs (tests, scripted demos) record message boxes in a file instead of
    // showing them (VG_MESSAGE_LOG or VIRERED_MESSAGE_LOG; VIRERED_MESSAGE_ANSWER=no answers the
    // yes/no questions with No).
    std::unique_ptr<vg::MessagePresenter> presenter = vg::ui::MakeProgramPresenter(vg::kApplicationName);
    vg::SetMessagePresenter(presenter.get());

    // SIGTERM and SIGINT (a service manager, a system shutdown, Ctrl-C) end the run as the end
    // of a desktop session does: the shutdown runs in order at once, without the exit question,
    // so recording never goes on waiting for an answer nobody gives.
    std::unique_ptr<QSocketNotifier> terminate;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        terminate = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(terminate.get(), &QSocketNotifier::activated, [] {
            char buffer[16];
            while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dlg = qobject_cast<CMonitorDlg*>(w)) dlg->OnEndSession();
            QApplication::closeAllWindows();
        });
        struct sigaction sa {};
        sa.sa_handler = OnTerminate;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }

    int status = 0;
    {
        CMonitorApp app;
        vg::QtStartupUi ui;
        app.InitInstance(ui);
        // A start that failed (another recorder runs, a library is missing) is an error for
        // the script or service manager that started the program.
        status = app.ExitCode();
    }
    vg::SetMessagePresenter(nullptr);
    return status;
}
