#include "caretaker/UninstallDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "caretaker/DatabaseMaintenance.h"
#include "common/ui/ModalDialogs.h"

namespace vg::caretaker {

namespace {

// The library carries its own English texts: it runs from the setup program, before or after
// the product's language libraries exist.
constexpr const char* kQuestion = "\nDo you want to remove the %1 Package and all of its components?";
constexpr const char* kCaption = "%1 Uninstallation";

}  // namespace

CUninstallDlg::CUninstallDlg(std::string folder, QWidget* parent)
    : QDialog(parent), installFolder(std::move(folder)) {
    setObjectName(QString::number(IDD));
    setWindowTitle(QString(kCaption).arg(kProductName));

    auto* question = new QLabel(QString(kQuestion).arg(kProductName), this);
    question->setObjectName(QString::number(IDC_QUESTION));
    question->setAlignment(Qt::AlignCenter);
    question->setFrameShape(QFrame::Box);
    question->setWordWrap(true);
    question->setMinimumSize(320, 56);

    databaseBox_ = new QCheckBox("Remove Database Files", this);
    databaseBox_->setObjectName(QString::number(IDC_REMOVE_DATABASE));
    registryBox_ = new QCheckBox("Remove Registry Settings", this);
    registryBox_->setObjectName(QString::number(IDC_REMOVE_REGISTRY));

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(question, 0, 0);
    grid->addWidget(databaseBox_, 1, 0);
    grid->addWidget(registryBox_, 2, 0);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 1, 3, 1);
}

void CUninstallDlg::accept() {
    removeDatabase = databaseBox_->isChecked() ? 1 : 0;
    removeRegistry = registryBox_->isChecked() ? 1 : 0;
    DeleteProductFiles();
    QDialog::accept();
}

void CUninstallDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The setup program that asks may be a console program with no window of its own: nothing
    // gives the dialog the keyboard unless it takes it.
    raise();
    activateWindow();
}

void CUninstallDlg::DeleteProductFiles() {
    DeletePaths(CollectProductData(installFolder, removeDatabase != 0));
}

int RunUninstall(const std::string& installFolder) {
    // The setup program may be a console program without an application object of its own.
    std::unique_ptr<QApplication> ownApp;
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "Caretaker";
        static char* argv[] = {name, nullptr};
        ownApp = std::make_unique<QApplication>(argc, argv);
    }
    CUninstallDlg dlg(installFolder);
    if (vg::ui::RunModal(dlg) != QDialog::Accepted) return 0;
    return dlg.removeRegistry ? 2 : 1;
}

}  // namespace vg::caretaker
