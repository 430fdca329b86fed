/*
 * The program's main window shows a tree of the devices with their cameras as children, beside a
 * column of buttons. OnInitDialog has to run before the window is shown: it stops the outside
 * servers, loads drivers and document, fills the tree and checks the password and the screen DPI.
 * OnCancel saves the document, releases it and starts the stopped servers again; it runs at most
 * once, whether reached from Close, reject, the close event or the destructor. Buttons other than
 * the wizard, delete, refresh and close go to RunHook, which calls the area's hook and fills the
 * tree again. Label edits in the tree pass through LabelDelegate into BeginLabelEditText and
 * OnEndLabelEdit.
 */
#include "steward/main/MainDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "common/base/CLogFile.h"
#include "common/config/PasswordCipher.h"
#include "common/config/RegistryProfile.h"
#include "common/imagedb/DatabaseMoveJournal.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/ui/CharacterLimit.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "common/ui/TerminateSignals.h"
#include "platform/Utf8Text.h"
#include "steward/camera/DatabaseMove.h"
#include "steward/core/DialogSupport.h"
#include "steward/core/PasswordDlgs.h"
#include "steward/core/StewardStrings.h"
#include "steward/main/AboutDlg.h"
#include "steward/main/AreaHooks.h"
#include "steward/main/OutsidePrograms.h"
#include "steward/main/TreeIcons.h"
#include "steward/wizard/DeviceWizard.h"

namespace steward {

using vg::config::CDeviceRecord;

namespace {
// Only device items carry this role: the record pointer stored as an integer.
constexpr int kRecordRole = Qt::UserRole;       // device items: the record
// Camera items carry only their camera index; their record is read from the parent item.
constexpr int kCameraRole = Qt::UserRole + 1;   // camera items: the camera index
constexpr const char* kLogSource = "Steward";

// The tree's edit box: a device is edited by its label alone, and the end of an edit goes to the
// main window, which decides whether the new text is taken.
class LabelDelegate : public QStyledItemDelegate {
public:
    LabelDelegate(CMainDlg* dlg, QTreeWidget* tree) : QStyledItemDelegate(tree), dlg_(dlg), tree_(tree) {}
    // The edit starts from BeginLabelEditText rather than the shown text, so a device is edited
    // without the address its item shows. The text is cut to 255 characters.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // A label is what the settings readers give back whole: at most 255 characters.
        if (auto* e = qobject_cast<QLineEdit*>(editor)) vg::ui::SetTextWithin(e, dlg_->BeginLabelEditText(Item(index)), 255);
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        // Nothing is written into the model here: OnEndLabelEdit sets the item text itself, and
        // only when the new label is taken.
        if (auto* e = qobject_cast<QLineEdit*>(editor)) dlg_->OnEndLabelEdit(Item(index), e->text());
    }

private:
    // Maps an index back to its item over the tree's two levels: a device item, or a camera under
    // one.
    QTreeWidgetItem* Item(const QModelIndex& index) const {
        if (!index.parent().isValid()) return tree_->topLevelItem(index.row());
        QTreeWidgetItem* parent = tree_->topLevelItem(index.parent().row());
        return parent ? parent->child(index.row()) : nullptr;
    }
    CMainDlg* dlg_;
    QTreeWidget* tree_;
};

// A camera item gives its parent's record; a null item gives null.
CDeviceRecord* RecordOf(QTreeWidgetItem* item) {
    if (!item) return nullptr;
    QTreeWidgetItem* device = item->parent() ? item->parent() : item;
    return reinterpret_cast<CDeviceRecord*>(device->data(0, kRecordRole).value<quintptr>());
}
}  // namespace

CMainDlg::CMainDlg(std::string programFolder, vg::UserProfile* profile, vg::CLogFile* log, QWidget* startupWindow)
    : HelpDialog(kMainTemplate, nullptr), doc_(std::move(programFolder), profile), log_(log), startupWindow_(startupWindow) {
    setObjectName(QString::number(kMainTemplate));
    auto* layout = new QHBoxLayout(this);
    tree_ = MakeControl<QTreeWidget>(this, kTreeId);
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(24, 24));
    tree_->setMinimumSize(360, 380);
    // A label is edited with the edit key or by clicking an item that is already selected.
    tree_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    tree_->setItemDelegate(new LabelDelegate(this, tree_));
    QPalette pal = tree_->palette();
    pal.setColor(QPalette::Base, Qt::white);
    tree_->setPalette(pal);
    layout->addWidget(tree_, 1);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &CMainDlg::UpdateButtons);

    auto* column = new QVBoxLayout;
    layout->addLayout(column);
    // Each button takes its caption from the main template by its id, with the fallback text.
    auto add = [&](int id, const char* text) { column->addWidget(AddButton(id, text)); };
    add(btn::kWizard, "&Add device...");
    add(btn::kDeviceSettings, "Device &settings...");
    add(btn::kDelete, "&Delete device");
    add(btn::kCameraProperties, "&Camera properties...");
    column->addSpacing(12);
    add(btn::kEvents, "&Events...");
    add(btn::kOutputMap, "&Output map...");
    add(btn::kSchedules, "Sc&hedules...");
    add(btn::kLayout, "Recorder &layout...");
    add(btn::kArchive, "&Archive...");
    add(btn::kOptions, "&Options...");
    column->addSpacing(12);
    add(btn::kRefresh, "&Refresh");
    column->addStretch(1);
    // No system menu on every desktop: the about item is a button of the window.
    auto* about = MakeControl<QPushButton>(this, btn::kAbout, Text(str::kAboutItem, "&About..."));
    // With auto-default off, a focused button does not become the Enter key's default.
    about->setAutoDefault(false);
    connect(about, &QPushButton::clicked, this, &CMainDlg::OnAbout);
    column->addWidget(about);
    add(btn::kClose, "Close");
}

CMainDlg::~CMainDlg() {
    // A window that never loaded the files must not write them.
    if (initialised_) OnCancel();
}

// Every button goes through one handler chosen by id; ids not named here go to RunHook, which
// ignores ids it does not know.
QPushButton* CMainDlg::AddButton(int id, const char* fallback) {
    auto* b = MakeControl<QPushButton>(this, id, Caption(kMainTemplate, id, fallback));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, id] {
        switch (id) {
        case btn::kWizard: OnDeviceWizard(); break;
        case btn::kDelete: OnDeleteDevice(); break;
        case btn::kRefresh: OnRefresh(); break;
        case btn::kClose: OnCancel(); break;
        default: RunHook(id); break;
        }
    });
    return b;
}

bool CMainDlg::OnInitDialog() {
    // Set first, so that after any early return below the destructor still calls OnCancel; closed_
    // keeps that from running twice.
    initialised_ = true;
    // The outside servers stop while the administrator works.
    feedServerRunning_ = PostShutdown(kFeedServerTitle);
    httpServerRunning_ = PostShutdown(kHttpServerTitle);
    setWindowTitle(Caption(kMainTemplate, 0, kStewardTitle));
    setWindowIcon(TreeIcon(kImageDevice));

    doc_.LoadDrivers();
    setFocusProxy(tree_);  // the tree has the focus when the window shows
    tree_->setFocus();
    // A database move that was cut off is finished or undone first: the settings file decides
    // which folder holds the camera's images.
    const std::vector<vg::SettledMove> settled = vg::SettleDatabaseMoves(
        doc_.ProgramFolder(), vg::MainSettingsDatabasePaths(doc_.FilePath(vg::config::kMainSettingsFile)));
    // A file that did not load is replaced only on the administrator's word.
    // A close by a terminate signal has no one to answer: such a file stays as it is, and the
    // next start tells of it again.
    doc_.confirmReplace = [](const std::string& files) {
        if (vg::ui::TerminateRequested()) {
            std::fprintf(stderr, "Steward: closing on a signal, so these files are left as they are: %s\n", files.c_str());
            return false;
        }
        return vg::ShowMessageId(str::kReplaceDamaged, vg::MessageButtons::YesNo, files) == vg::MessageAnswer::Yes;
    };
    doc_.Load();
    FillDeviceTree();
    UpdateButtons();

    if (log_) {
        // The log folder and the number of days are those just loaded; load warnings and move
        // notes go in before the start message.
        log_->SetFolder(doc_.settings.general.LogPath, doc_.settings.general.LogDays);
        for (const auto& w : doc_.LoadWarnings()) log_->Write(1, kLogSource, w);
        for (const auto& m : settled)
            for (const auto& note : m.notes) log_->Write(1, kLogSource, note);
        log_->WriteById(1, kLogSource, str::kLogStarted);
    }
    // A refused password has already closed the window through OnCancel.
    if (!CheckAdminPassword()) return false;
    // The start-up window goes only once the password has passed.
    if (startupWindow_) {
        startupWindow_->close();
        startupWindow_->deleteLater();
        startupWindow_ = nullptr;
    }
    // Any DPI other than 96, including 0 when nothing is known, ends the program after the error
    // message.
    if (MeasuredDpi() != 96) {
        vg::ShowMessageId(str::kWrongDpi, vg::MessageButtons::Error);
        OnCancel();
        return false;
    }
    ReportLoadProblems();
    return true;
}

void CMainDlg::ReportLoadProblems() {
    std::string files;
    // The damaged files are joined one per line into a single message.
    for (const std::string& line : doc_.DamagedFiles()) files += (files.empty() ? "" : "\n") + line;
    if (!files.empty()) vg::ShowMessageId(str::kDamagedSettings, vg::MessageButtons::Error, files);
    std::string kept;
    for (const vg::config::KeptDevice& k : doc_.devices.Kept()) {
        if (!kept.empty()) kept += "\n";
        // Each kept device is shown as its label in quotes, then its identifier and model in
        // brackets.
        kept += "\"" + vg::SettingsTextToUtf8(k.label) + "\" (" + k.identifier + ", model " + std::to_string(k.model) + ")";
    }
    if (!kept.empty()) vg::ShowMessageId(str::kDevicesWithoutDriver, vg::MessageButtons::Ok, kept);
}

int CMainDlg::DoModal() {
    // A window already closed during start-up returns Rejected without showing.
    if (closed_) return QDialog::Rejected;
    return vg::ui::RunModal(*this);
}

int CMainDlg::MeasuredDpi() const {
    // Virtual and offscreen displays report what they are configured with; VG_DPI (or the
    // recorder's VIRERED_DPI) states the operator's value.
    for (const char* name : {"VG_DPI", "VIRERED_DPI"})
        if (const char* v = std::getenv(name); v && *v) return std::atoi(v);
    QScreen* screen = QGuiApplication::primaryScreen();
    // The logical DPI is rounded; with no screen the result is 0.
    return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchX())) : 0;
}

bool CMainDlg::CheckAdminPassword() {
    if (!doc_.settings.general.EnableProtection) return true;
    // The cipher key comes from the profile when there is one, otherwise the default key.
    const std::string key = doc_.Profile() ? vg::config::ReadCipherKey(*doc_.Profile()) : vg::config::kDefaultCipherKey;
    CAdminPasswordDlg dlg(Text(str::kAdminPasswordCaption, "Administrator password"),
                          Text(str::kAdminPasswordPrompt, "Password:"), doc_.settings.adminPassword, true, key, this);
    // Both a cancelled dialog and a wrong password close the window through OnCancel and return
    // false.
    if (vg::ui::RunModal(dlg) != QDialog::Accepted) {
        OnCancel();
        return false;
    }
    if (!dlg.Correct()) {
        vg::ShowMessageId(str::kAdminPasswordWrong, vg::MessageButtons::Error);
        OnCancel();
        return false;
    }
    return true;
}

QString CMainDlg::DeviceItemText(const CDeviceRecord& record) {
    // A device item reads "label (address)"; that is why editing starts from the bare label.
    return QStringLiteral("%1 (%2)").arg(ToQ(record.Label), ToQ(record.IPAddress));
}

void CMainDlg::FillDeviceTree() {
    // The tree is rebuilt from scratch, so any earlier item pointers no longer hold.
    tree_->clear();
    for (CDeviceRecord* record : doc_.devices.Records()) {
        auto* device = new QTreeWidgetItem(tree_);
        device->setText(0, DeviceItemText(*record));
        device->setIcon(0, TreeIcon(record->HasPtzDrivers() ? kImageDevicePtz : kImageDevice));
        // RecordOf reads this pointer back for the device item and its camera items.
        device->setData(0, kRecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
        device->setFlags(device->flags() | Qt::ItemIsEditable);
        for (int i = 0; i < record->CameraCount(); ++i) {
            auto* camera = new QTreeWidgetItem(device);
            camera->setText(0, ToQ(record->GetLabel(i)));
            camera->setIcon(0, TreeIcon(record->GetPtzDriver(i) != 0 ? kImageCameraPtz : kImageCamera));
            camera->setData(0, kCameraRole, i);
            camera->setFlags(camera->flags() | Qt::ItemIsEditable);
        }
    }
    tree_->expandAll();
    UpdateButtons();
}

// Needs the current item to be selected; a camera item gives its device's record.
CDeviceRecord* CMainDlg::SelectedDevice() const { return RecordOf(tree_->currentItem() && tree_->currentItem()->isSelected() ? tree_->currentItem() : nullptr); }

int CMainDlg::SelectedCamera() const {
    QTreeWidgetItem* item = tree_->currentItem();
    // Returns -1 for no selection or a device item.
    if (!item || !item->isSelected() || !item->parent()) return -1;
    return item->data(0, kCameraRole).toInt();
}

QString CMainDlg::SelectedCameraText() const {
    QTreeWidgetItem* item = tree_->currentItem();
    // Unlike SelectedCamera, this does not ask that the item be selected.
    return (item && item->parent()) ? item->text(0) : QString();
}

// Device settings need a selected device item and a hook, camera properties a selected camera item
// and a hook; delete needs only a device item. The other buttons need only their hook.
void CMainDlg::UpdateButtons() {
    const AreaHooks& hooks = Hooks();
    QTreeWidgetItem* item = tree_->currentItem();
    const bool selected = item && item->isSelected();
    const bool camera = selected && item->parent();
    const bool device = selected && !item->parent();
    auto set = [this](int id, bool on) {
        if (auto* b = vg::ui::Control<QPushButton>(*this, id)) b->setEnabled(on);
    };
    set(btn::kDeviceSettings, device && hooks.deviceSettings);
    set(btn::kDelete, device);
    set(btn::kCameraProperties, camera && hooks.cameraProperties);
    set(btn::kLayout, bool(hooks.layout));
    set(btn::kSchedules, bool(hooks.schedules));
    set(btn::kOptions, bool(hooks.options));
    set(btn::kEvents, bool(hooks.events));
    set(btn::kOutputMap, bool(hooks.outputMap));
    set(btn::kArchive, bool(hooks.archive));
}

// Schedules and device settings are checked first. Every case that breaks fills the tree again,
// while a return leaves it as it is.
void CMainDlg::RunHook(int id) {
    AreaHooks& hooks = Hooks();
    switch (id) {
    case btn::kSchedules:
        if (doc_.devices.IsEmpty()) {
            vg::ShowMessageId(str::kNoDeviceForSchedules);
            return;
        }
        if (hooks.schedules) hooks.schedules(*this);
        break;
    case btn::kDeviceSettings: {
        CDeviceRecord* record = SelectedDevice();
        if (!record) {
            vg::ShowMessageId(str::kNoSelection);
            return;
        }
        // With a camera item selected, SelectedDevice still gives its record, so this check keeps
        // device settings to device items.
        if (SelectedCamera() >= 0 || !hooks.deviceSettings) return;
        // The identifier is kept from before the dialog, so Reenter can move the record if it
        // changed.
        const std::string former = record->identifier;
        if (!hooks.deviceSettings(*this)) return;
        // The dialog may have changed the identifier: enter the record again under its own.
        if (CDeviceRecord* again = doc_.devices.Reenter(record, former)) record = again;
        // With false, this empties only the monitor cells of cameras the device no longer has, as
        // the main window's part after device settings.
        doc_.ClearMonitorCells(*record, false);
        break;
    }
    case btn::kCameraProperties:
        if (SelectedCamera() < 0 || !hooks.cameraProperties) return;
        hooks.cameraProperties(*this);
        break;
    case btn::kLayout:
        if (hooks.layout) hooks.layout(*this);
        break;
    case btn::kOptions:
        if (hooks.options) hooks.options(*this);
        break;
    case btn::kEvents:
        if (hooks.events) hooks.events(*this);
        break;
    case btn::kOutputMap:
        if (hooks.outputMap) hooks.outputMap(*this);
        break;
    case btn::kArchive:
        if (hooks.archive) hooks.archive(*this);
        break;
    default: return;
    }
    FillDeviceTree();
}

bool CMainDlg::SaveMainSettingsNow() {
    std::string error;
    // On failure the error text is shown and false returned, so the archive hook can tell.
    if (doc_.SaveMainSettings(&error)) return true;
    vg::ShowMessageId(str::kSaveFailed, vg::MessageButtons::Error, error);
    return false;
}

void CMainDlg::OnDeviceWizard() {
    // The tree is filled again only when the wizard ends with a device added.
    if (RunDeviceWizard(Document(), this)) FillDeviceTree();
}

void CMainDlg::OnDeleteDevice() {
    QTreeWidgetItem* item = tree_->currentItem();
    CDeviceRecord* record = (item && item->isSelected()) ? RecordOf(item) : nullptr;
    if (!record) {
        vg::ShowMessageId(str::kNoSelection);
        return;
    }
    // A camera item gives its device's record above, but deleting from it does nothing.
    if (item->parent()) return;  // a camera item
    if (vg::ShowMessageId(str::kConfirmDeleteDevice, vg::MessageButtons::YesNo, vg::SettingsTextToUtf8(record->Label)) !=
        vg::MessageAnswer::Yes)
        return;
    // Each camera's database goes as the camera properties delete it: every file of the image
    // database and the camera's audio archive beside it; its folder is removed only when nothing
    // else is left in it.
    for (int i = 0; i < record->CameraCount(); ++i) {
        vg::ImageDatabase db;
        // The database is found by the camera's path, its number counted from 1, and the device
        // identifier.
        db.SetPath(record->cameras[static_cast<size_t>(i)].DatabasePath, i + 1, record->identifier);
        std::string error;
        // Files are picked by the prefix identifier_N. A failure or a note is printed, and the
        // other cameras are still deleted.
        if (!DeleteDatabaseFiles(db.GetRoot(), record->identifier + "_" + std::to_string(i + 1), false, &error) ||
            !error.empty())
            std::fprintf(stderr, "Steward: %s\n", error.c_str());
    }
    // With true every cell of the device is emptied; the record is removed last, since it is still
    // read up to here.
    doc_.ClearMonitorCells(*record, true);
    doc_.devices.RemoveKey(record->identifier);
    FillDeviceTree();
}

void CMainDlg::OnAbout() {
    CAboutDlg about(this);
    vg::ui::RunModal(about);
}

QString CMainDlg::BeginLabelEditText(QTreeWidgetItem* item) const {
    if (!item) return {};
    // A device item edits its bare label, a camera item its shown text.
    if (!item->parent()) {
        if (CDeviceRecord* r = RecordOf(item)) return ToQ(r->Label);
    }
    return item->text(0);
}

void CMainDlg::OnEndLabelEdit(QTreeWidgetItem* item, const QString& text) {
    CDeviceRecord* record = RecordOf(item);
    if (!record) return;
    // -1 marks a device's own label.
    const int edited = item->parent() ? item->data(0, kCameraRole).toInt() : -1;
    // A label confirmed as it was shown stays as it was read (Windows-1252 included).
    const std::string label = KeptText(item->parent() ? record->GetLabel(edited) : record->Label, text);
    // Text that cannot be stored has already been refused with a message, and the old label stays.
    if (!vg::CheckTypedText(label, str::kUnstorableText, str::kZeroByteText)) return;
    if (item->parent()) {
        // Camera labels must differ within the device, ignoring case, apart from the camera being
        // edited.
        for (int i = 0; i < record->CameraCount(); ++i) {
            if (i != edited && EqualNoCase(record->GetLabel(i), label)) {
                vg::ShowMessageId(str::kDuplicateCameraLabel);
                return;
            }
        }
        record->SetLabel(edited, label);
        // The item shows what was typed, and the record keeps the stored label.
        item->setText(0, text);
        return;
    }
    // A device label must differ from every other device's; the record itself is left out of the
    // search.
    if (doc_.FindDeviceByLabel(label, record)) {
        vg::ShowMessageId(str::kDuplicateDeviceLabel);
        return;
    }
    record->SetLabel(label);
    item->setText(0, DeviceItemText(*record));
}

void CMainDlg::OnCancel() {
    // The guard lets the destructor, reject, the close event and the failures during start-up all
    // call this.
    if (closed_) return;
    closed_ = true;
    std::string error;
    if (!doc_.Save(&error)) {
        // On a terminate signal no one would close the box, and the program would never end.
        if (vg::ui::TerminateRequested())
            std::fprintf(stderr, "Steward: the configuration could not be written: %s\n", error.c_str());
        else
            vg::ShowMessageId(str::kSaveFailed, vg::MessageButtons::Error, error);
    }
    doc_.Release();
    tree_->clear();
    if (startupWindow_) {
        startupWindow_->close();
        startupWindow_->deleteLater();
        startupWindow_ = nullptr;
    }
    if (log_) log_->WriteById(2, kLogSource, str::kLogEnded);
    // done is called only for a shown window; from the destructor or a failed start-up there is
    // nothing to end.
    if (isVisible()) done(QDialog::Rejected);
    // The servers that were stopped at start run again, whatever the reason of closing.
    if (httpServerRunning_) StartProgram(doc_.ProgramFolder(), kHttpServerProgram);
    if (feedServerRunning_) StartProgram(doc_.ProgramFolder(), kFeedServerProgram);
}

// reject, which Qt calls for other ways of leaving a dialog, also goes through OnCancel rather
// than simply closing.
void CMainDlg::reject() { OnCancel(); }

void CMainDlg::keyPressEvent(QKeyEvent* e) {
    // Escape never closes the main window.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    HelpDialog::keyPressEvent(e);
}

void CMainDlg::closeEvent(QCloseEvent* e) {
    // The document is saved before the close goes on.
    OnCancel();
    HelpDialog::closeEvent(e);
}

}  // namespace steward
