// Virered: the recorder program.
#include <QApplication>
#include <memory>

#include "common/ui/MessageBoxes.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/ui/MonitorDlg.h"
#include "monitor/ui/RecorderUi.h"
#include "common/config/RegistryProfile.h"
#include "common/ui/QtMessagePresenter.h"
#include "common/ui/GeometryDump.h"
#include "common/ui/TerminateSignals.h"
#include "platform/PendingFile.h"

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
    // The shutdown closes and deletes other windows (the browse window): the main window is
    // found first and the list of windows is not walked after it.
    vg::ui::CloseWindowsOnTerminate([] {
        CMonitorDlg* main = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CMonitorDlg*>(w)) main = dlg;
        if (main) main->OnEndSession();
    });

    // Scripts that drive the program through the X server learn where its controls are.
    vg::ui::StartGeometryDumpFromEnv();

    // Temporaries of files whose writer was killed before it finished (settings, journals) go
    // before anything reads the folders; one that another program is writing now stays.
    vg::SweepStalePendingFilesAtStart(vg::config::OpenUserProfile().Path());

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
