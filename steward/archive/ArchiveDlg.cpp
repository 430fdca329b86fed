/*
 * Edits the nightly archiving of the image databases. SlotsOf maps each monitor cell of the
 * document to a device record and camera index. CArchiveDlg shows the on/off box, the time, the
 * age and a check list of those cameras. RunArchiveSettings copies the general settings into the
 * dialog's public fields, calls InitDialog, runs the dialog modally and copies the fields back
 * only on OK. On OK, accept parses both texts first; only when both read does it take the values
 * and write the checks, through the record pointers in the slots, straight into the device
 * records.
 */
#include "steward/archive/ArchiveDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "steward/core/DialogSupport.h"
#include "steward/core/StewardDocument.h"

namespace steward {

namespace {

// Message ids that accept shows for an unreadable age and an unreadable time; the repair strategy
// that depends on the archive and is reset to 0 when a camera stops being archived.
constexpr unsigned kBadAge = 202, kBadTime = 203;
constexpr int kRepairNeedsArchive = 2;

}  // namespace

// A cell gets a null record when it is empty, when its device is not in doc.devices, or when its
// camera index falls outside 0..kMaxCameras-1. The camera index is copied even then, but Fill and
// Store skip null records.
ArchiveSlots SlotsOf(const CStewardDocument& doc) {
    ArchiveSlots layout;
    for (int i = 0; i < vg::config::kMonitorCells; ++i) {
        const vg::config::MonitorCell& cell = doc.settings.cells[static_cast<size_t>(i)];
        vg::config::CDeviceRecord* record = cell.Empty() ? nullptr : doc.devices.Lookup(cell.device);
        // A cell may name a camera the device no longer has.
        if (record && (cell.camera < 0 || cell.camera >= vg::config::kMaxCameras)) record = nullptr;
        layout.records[static_cast<size_t>(i)] = record;
        layout.cameras[static_cast<size_t>(i)] = cell.camera;
    }
    return layout;
}

// One or two digits on each side of the colon, with spaces allowed around them, so signs, letters
// and a missing minute fail the match. Only the upper bounds need checking: "24:00" matches but is
// refused, and "7:05" gives (7, 5).
std::optional<std::pair<int, int>> ParseArchiveTime(const std::string& text) {
    static const QRegularExpression form(R"(^\s*(\d{1,2})\s*:\s*(\d{1,2})\s*$)");
    const auto m = form.match(QString::fromStdString(text));
    if (!m.hasMatch()) return std::nullopt;
    const int hour = m.captured(1).toInt(), minute = m.captured(2).toInt();
    if (hour > 23 || minute > 59) return std::nullopt;
    return std::make_pair(hour, minute);
}

// At most six digits, so 999999 is the largest value and toInt cannot overflow; "-1", "3 days" and
// an eleven-digit number fail the match.
std::optional<int> ParseArchiveAge(const std::string& text) {
    static const QRegularExpression form(R"(^\s*(\d{1,6})\s*$)");
    const auto m = form.match(QString::fromStdString(text));
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toInt();
}

// The object name is the control id, so the list can be looked up by number like the other
// controls.
CCameraCheckList::CCameraCheckList(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QString::number(CArchiveDlg::IDC_CAMERA_LIST));
    setColumnCount(2);
    // The column headers of the list (no control of their own: ids past the controls).
    setHeaderLabels({Text(1649001, "Name"), Text(1649002, "Path")});
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setColumnWidth(0, 250);
    header()->setStretchLastSection(true);
}

// One row for each filled cell, in cell order, checked from ArchiveDb. Rows therefore count filled
// cells only: with cells 0 and 3 filled, cell 3 is row 1.
void CCameraCheckList::Fill(const ArchiveSlots& layout) {
    clear();
    for (int i = 0; i < vg::config::kMonitorCells; ++i) {
        const vg::config::CDeviceRecord* record = layout.records[static_cast<size_t>(i)];
        if (!record) continue;
        const int camera = layout.cameras[static_cast<size_t>(i)];
        const auto& settings = record->cameras[static_cast<size_t>(camera)];
        auto* item = new QTreeWidgetItem(this);
        item->setText(0, CameraCaption(record->GetLabel(), record->GetLabel(camera)));
        item->setText(1, ToQ(settings.DatabasePath));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, settings.ArchiveDb ? Qt::Checked : Qt::Unchecked);
    }
}

// Must receive the same layout that Fill used. index moves forward only on filled cells, so row k
// matches the k-th filled cell, as it does in Fill.
void CCameraCheckList::Store(const ArchiveSlots& layout) const {
    int index = 0;
    for (int i = 0; i < vg::config::kMonitorCells; ++i) {
        vg::config::CDeviceRecord* record = layout.records[static_cast<size_t>(i)];
        if (!record) continue;
        const QTreeWidgetItem* item = topLevelItem(index++);
        if (!item) return;  // the list is empty while archiving is off: nothing is stored
        const int camera = layout.cameras[static_cast<size_t>(i)];
        const bool archived = item->checkState(0) == Qt::Checked;
        record->cameras[static_cast<size_t>(camera)].ArchiveDb = archived ? 1 : 0;
        // Example: a camera unchecked here with strategy 2 ends with ArchiveDb 0 and strategy 0. A
        // still-checked camera keeps its strategy.
        if (!archived && record->GetDbRepairStrategy(camera) == kRepairNeedsArchive)
            record->SetDbRepairStrategy(camera, 0);
    }
}

void CCameraCheckList::SetAllChecked(bool checked) {
    for (int i = 0; i < topLevelItemCount(); ++i)
        topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

// layout_ is a copy of the slots, but its record pointers still reach the caller's records.
// Buttons 1 and 2 are OK and Cancel.
CArchiveDlg::CArchiveDlg(const ArchiveSlots& layout, QWidget* parent) : HelpDialog(IDD, parent), layout_(layout) {
    setObjectName(QString::number(IDD));
    setWindowTitle(Caption(IDD, 0, "Archive Settings"));
    archiveOnBox_ = MakeControl<QCheckBox>(this, IDC_ARCHIVE_ON, Caption(IDD, IDC_ARCHIVE_ON, "Archive the databases every day"));
    auto* timeLabel = MakeControl<QLabel>(this, IDC_TIME_LABEL, Caption(IDD, IDC_TIME_LABEL, "Archive time (hh:mm):"));
    timeEdit_ = MakeControl<QLineEdit>(this, IDC_TIME);
    auto* ageLabel = MakeControl<QLabel>(this, IDC_MAX_AGE_LABEL, Caption(IDD, IDC_MAX_AGE_LABEL, "Keep archives for (days):"));
    ageEdit_ = MakeControl<QLineEdit>(this, IDC_MAX_AGE);
    list_ = new CCameraCheckList(this);
    checkAll_ = MakeControl<QPushButton>(this, IDC_CHECK_ALL, Caption(IDD, IDC_CHECK_ALL, "Check all"));
    uncheckAll_ = MakeControl<QPushButton>(this, IDC_UNCHECK_ALL, Caption(IDD, IDC_UNCHECK_ALL, "Uncheck all"));
    auto* ok = MakeControl<QPushButton>(this, 1, Caption(IDD, 1, "OK"));
    auto* cancel = MakeControl<QPushButton>(this, 2, Caption(IDD, 2, "Cancel"));
    ok->setDefault(true);

    // QCheckBox::clicked comes from user clicks, not from setChecked, so InitDialog calls
    // OnArchiveOn itself.
    connect(archiveOnBox_, &QCheckBox::clicked, this, [this] { OnArchiveOn(); });
    connect(checkAll_, &QPushButton::clicked, this, [this] { list_->SetAllChecked(true); });
    connect(uncheckAll_, &QPushButton::clicked, this, [this] { list_->SetAllChecked(false); });
    connect(ok, &QPushButton::clicked, this, &CArchiveDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CArchiveDlg::reject);

    auto* values = new QGridLayout;
    values->addWidget(archiveOnBox_, 0, 0, 1, 2);
    values->addWidget(timeLabel, 1, 0);
    values->addWidget(timeEdit_, 1, 1);
    values->addWidget(ageLabel, 2, 0);
    values->addWidget(ageEdit_, 2, 1);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(checkAll_);
    listButtons->addWidget(uncheckAll_);
    listButtons->addStretch();
    auto* dialogButtons = new QHBoxLayout;
    dialogButtons->addStretch();
    dialogButtons->addWidget(ok);
    dialogButtons->addWidget(cancel);
    auto* column = new QVBoxLayout(this);
    column->addLayout(values);
    column->addWidget(list_);
    column->addLayout(listButtons);
    column->addLayout(dialogButtons);
    resize(560, 380);
}

void CArchiveDlg::InitDialog() {
    archiveOnBox_->setChecked(archiveOn != 0);
    // The minute is padded to two digits: hour 7, minute 5 shows "7:05".
    timeEdit_->setText(QString::asprintf("%d:%.2d", hour, minute));
    ageEdit_->setText(QString::number(maxAge));
    // Brings the list and the enabled state in line with the box; the list takes its checks from
    // the records as they are now.
    OnArchiveOn();
}

// Also writes archiveOn. Turning the box on refills the list from the records, which drops any
// checks not yet stored. Turning it off empties the list, so Store then changes nothing.
void CArchiveDlg::OnArchiveOn() {
    const bool on = archiveOnBox_->isChecked();
    archiveOn = on ? 1 : 0;
    if (on) list_->Fill(layout_);
    else list_->clear();
    for (QWidget* w : std::initializer_list<QWidget*>{list_, timeEdit_, ageEdit_, checkAll_, uncheckAll_})
        w->setEnabled(on);
}

// The age is checked before the time, so if both are bad only kBadAge shows. On failure nothing is
// taken and the dialog stays open. The fields are taken and Store runs before the base class
// closes the dialog.
void CArchiveDlg::accept() {
    const auto age = ParseArchiveAge(ageEdit_->text().toStdString());
    if (!age) {
        vg::ShowMessageId(kBadAge);
        return;
    }
    const auto time = ParseArchiveTime(timeEdit_->text().toStdString());
    if (!time) {
        vg::ShowMessageId(kBadTime);
        return;
    }
    archiveOn = archiveOnBox_->isChecked() ? 1 : 0;
    maxAge = *age;
    hour = time->first;
    minute = time->second;
    list_->Store(layout_);
    HelpDialog::accept();
}

// The fields must be set before InitDialog, which shows them. The general settings change only on
// OK and no file is written here; the device records have already been changed by accept.
bool RunArchiveSettings(CStewardDocument& doc, QWidget* parent) {
    vg::config::GeneralSettings& general = doc.settings.general;
    CArchiveDlg dlg(SlotsOf(doc), parent);
    dlg.archiveOn = general.ArchiveEnabled;
    dlg.hour = general.ArchiveHour;
    dlg.minute = general.ArchiveMinute;
    dlg.maxAge = general.ArchiveMaxAge;
    dlg.InitDialog();
    if (vg::ui::RunModal(dlg) != QDialog::Accepted) return false;
    general.ArchiveEnabled = dlg.archiveOn;
    general.ArchiveHour = dlg.hour;
    general.ArchiveMinute = dlg.minute;
    general.ArchiveMaxAge = dlg.maxAge;
    return true;
}

}  // namespace steward
