// Virered: the recorder program.
#include <QApplication>
#include <memory>

#include "common/ui/MessageBoxes.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/ui/RecorderUi.h"
#include "common/ui/QtMessagePresenter.h"
#include "common/ui/TerminateSignals.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    // Unattended runs (tests, scripted demos) record message boxes in a file instead of
    // showing them (VG_MESSAGE_LOG or VIRERED_MESSAGE_LOG; VIRERED_MESSAGE_ANSWER=no answers the
    // yes/no questions with No).
    std::unique_ptr<vg::MessagePresenter> presenter = vg::ui::MakeProgramPresenter(vg::kApplicationName);
    vg::SetMessagePresenter(presenter.get());

    // SIGTERM and SIGINT close the main window the way its close box does (with the usual
    // question), so the recorder always shuts down in order.
    vg::ui::CloseWindowsOnTerminate();

    {
        CMonitorApp app;
        vg::QtStartupUi ui;
        app.InitInstance(ui);
    }
    vg::SetMessagePresenter(nullptr);
    return 0;
}
