// Steward: the administration program.
#include <QApplication>
#include <memory>

#include "common/ui/QtMessagePresenter.h"
#include "steward/app/StewardApp.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    // Unattended runs (tests, scripted demos) record message boxes in the file VG_MESSAGE_LOG
    // names instead of showing them.
    std::unique_ptr<vg::MessagePresenter> presenter = vg::ui::MakeProgramPresenter("Orn Administrator");
    vg::SetMessagePresenter(presenter.get());
    {
        steward::CStewardApp app;
        app.InitInstance();
    }
    vg::SetMessagePresenter(nullptr);
    return 0;
}
