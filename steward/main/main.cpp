// Steward: the administration program.
#include <QApplication>
#include <memory>

#include "common/config/RegistryProfile.h"
#include "common/ui/QtMessagePresenter.h"
#include "common/ui/GeometryDump.h"
#include "common/ui/TerminateSignals.h"
#include "platform/PendingFile.h"
#include "steward/main/StewardApp.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    // Unattended runs (tests, scripted demos) record message boxes in the file VG_MESSAGE_LOG
    // names instead of showing them.
    std::unique_ptr<vg::MessagePresenter> presenter = vg::ui::MakeProgramPresenter("Orn Administrator");
    vg::SetMessagePresenter(presenter.get());
    // SIGTERM and SIGINT close the main window as its close box does: the files are written.
    vg::ui::CloseWindowsOnTerminate();
    // Scripts that drive the program through the X server learn where its controls are.
    vg::ui::StartGeometryDumpFromEnv();

    // Temporaries of files whose writer was killed before it finished (settings, journals) go
    // before anything reads the folders; one that another program is writing now stays.
    vg::SweepStalePendingFilesAtStart(vg::config::OpenUserProfile().Path());

    {
        steward::CStewardApp app;
        app.InitInstance();
    }
    vg::SetMessagePresenter(nullptr);
    return 0;
}
