/*
 * Builds the database chooser: a list of one camera's archive folders, filled when the dialog is
 * first shown, with OK, Cancel and Browse buttons. Fill reads the program's settings file to make
 * the caption, the camera's archive folder and the list lines. accept turns the selected row into
 * a database file path in chosenPath. OnBrowse instead takes any file from an open-file dialog and
 * sets choseFile. cameraName and cameraNumber must be set before the first show, because Fill
 * reads them only then.
 */
#include "browser/repair/DatabaseChooserDlg.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "browser/engine/CameraSettings.h"
#include "browser/repair/ArchiveFolders.h"
#include "browser/repair/RepairIds.h"
#include "common/imagedb/CameraFolders.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "platform/LanguageLibrary.h"
#include "platform/Profile.h"
#include "platform/Utf8Text.h"

using namespace vg::browser;

namespace {
QString Res(unsigned id) { return QString::fromStdString(vg::LoadResString(id)); }

// A filter of the string table ("text|pattern|text|pattern||") as the file dialog takes it: the
// texts, which name their patterns in parentheses, one per line of the filter list.
QString FileDialogFilter(const std::string& table) {
    // For example, "Db (*.pqz)|*.pqz||" splits into "Db (*.pqz)", "*.pqz", "", "". Only the
    // even-indexed texts are kept and the empty one is skipped, giving "Db (*.pqz)".
    QStringList parts = QString::fromStdString(table).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].isEmpty()) filters << parts[i];
    return filters.join(";;");
}
}  // namespace

CDatabaseChooserDlg::CDatabaseChooserDlg(std::string programFolder, QWidget* parent)
    : HelpDialog(kChooserTemplate, parent), programFolder_(std::move(programFolder)) {
    setObjectName(QString::number(kChooserTemplate));
    // The chooser stays above the browse window (and the recorder's) while it is open.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    list_ = new QListWidget(this);
    list_->setObjectName(QString::number(kIdArchiveList));
    list_->setMinimumSize(260, 180);
    // A double-click goes through accept, so it gets the same row check as OK.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    auto button = [this](int id) {
        auto* b = new QPushButton(Res(kChooserTemplate * 10000 + id), this);
        b->setObjectName(QString::number(id));
        // Without auto-default no other button takes Enter, so Enter always reaches OK.
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* ok = button(kIdChooserOk);
    ok->setDefault(true);
    QPushButton* cancel = button(kIdChooserCancel);
    QPushButton* browse = button(kIdChooserBrowse);
    connect(ok, &QPushButton::clicked, this, &CDatabaseChooserDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CDatabaseChooserDlg::reject);
    connect(browse, &QPushButton::clicked, this, &CDatabaseChooserDlg::OnBrowse);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(list_, 1);
    auto* column = new QVBoxLayout;
    column->addWidget(ok);
    column->addWidget(cancel);
    column->addSpacing(12);
    column->addWidget(browse);
    column->addStretch();
    layout->addLayout(column);
}

void CDatabaseChooserDlg::showEvent(QShowEvent* e) {
    // Fill runs before the base showEvent, so the list and the title are ready when the window
    // appears. Later shows keep the first list.
    if (!filled_) Fill();
    HelpDialog::showEvent(e);
}

void CDatabaseChooserDlg::Fill() {
    filled_ = true;
    const vg::ProfileFile ini = vg::ProfileFile::Load(programFolder_ + kMainSettingsFile);
    const std::string number = std::to_string(cameraNumber);
    // The caption is "[device label] camera label". For example, Label=Hall and Label1=Door give
    // "[Hall] Door".
    const std::string caption = "[" + vg::SettingsTextToUtf8(ini.GetString(cameraName, "Label", "", 257)) + "] " +
                                vg::SettingsTextToUtf8(ini.GetString(cameraName, "Label" + number, "", 257));
    setWindowTitle(QString::fromStdString(vg::FormatText(vg::LoadResString(kStrChooserCaption), caption)));
    base_ = CameraArchiveFolder(vg::DatabaseRootSetting(ini, cameraName, cameraNumber), cameraName, cameraNumber);
    // Until a row or a file is taken, chosenPath holds the archive folder itself.
    chosenPath = base_;
    // Row i of the list names archives_[i], and accept relies on that.
    archives_ = ListArchiveFolders(base_);
    const std::string marker = vg::LoadResString(kStrCorruptMarker);
    list_->clear();
    for (const std::string& name : archives_) list_->addItem(QString::fromStdString(ArchiveListLine(name, marker)));
}

void CDatabaseChooserDlg::accept() {
    // A picked file is already in chosenPath, so no row is needed.
    if (choseFile) {
        HelpDialog::accept();
        return;
    }
    const int row = list_->currentRow();
    // currentRow can be set without a selection, so the item must also be selected. Otherwise the
    // message appears and the dialog stays open.
    if (row < 0 || row >= static_cast<int>(archives_.size()) || !list_->currentItem()->isSelected()) {
        vg::ShowMessageOver(this, kStrChooseArchive);
        return;
    }
    chosenPath = ArchiveDatabaseFile(base_, archives_[static_cast<size_t>(row)], cameraName, cameraNumber);
    HelpDialog::accept();
}

void CDatabaseChooserDlg::OnBrowse() {
    QFileDialog dialog(this, QString(), QString::fromStdString(base_),
                       FileDialogFilter(vg::LoadResString(kStrDatabaseFilter)));
    dialog.setObjectName(kOpenFileDialogName);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);  // the file must exist
    dialog.setDefaultSuffix("pqz");
    // A cancelled file dialog leaves the chooser open and chosenPath unchanged.
    if (vg::ui::RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    chosenPath = dialog.selectedFiles().front().toStdString();
    choseFile = true;
    // This calls the base accept directly, which skips the row check in accept.
    HelpDialog::accept();
}
