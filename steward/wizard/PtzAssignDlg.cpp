/*
 * Lets the administrator give each camera of a new device a pan/tilt/zoom head and choose the head
 * type on each of the two serial ports, all on a working copy of a PtzAssignment. The driver
 * supplies the head type names and the port count once, in the constructor. Without either of
 * them, everything except the camera list is disabled. Selecting a row loads its label and head
 * into the edit controls. Apply writes them back into the copy and the row, and OK applies once
 * more before storing the port types. Each camera's PtzDriver is 0 for no head, otherwise port 1
 * or 2.
 */
#include "steward/wizard/PtzAssignDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "common/ui/CharacterLimit.h"
#include "common/ui/MessageBoxes.h"
#include "steward/core/DialogSupport.h"
#include "steward/core/StewardDocument.h"
#include "steward/core/StewardStrings.h"

namespace steward {

namespace {
constexpr int kTpl = kPtzAssignTemplate;
}

CPtzAssignDlg::CPtzAssignDlg(const std::string& deviceLabel, const vg::config::CDeviceDriver* driver, int cameras,
                             const PtzAssignment& values, QWidget* parent)
    : HelpDialog(kTpl, parent), values_(values), cameras_(std::clamp(cameras, 0, vg::config::kMaxCameras)) {
    setObjectName(QString::number(kTpl));
    setWindowTitle(Format(str::kPtzAssignCaption, ToQ(deviceLabel), "%s"));

    // The driver's head types: 20 names of at most 255 bytes; the first is "none".
    std::vector<std::array<char, VG_HEAD_NAME_BYTES>> storage(20);
    // Each name points to one zeroed buffer in storage, which the driver fills in place.
    std::vector<char*> names;
    for (auto& s : storage) {
        s.fill('\0');
        names.push_back(s.data());
    }
    // The count of head types is kept between 0 and 20, the number of buffers handed over.
    if (driver && driver->fn.QueryPtzSupported) typeCount_ = std::clamp(driver->fn.QueryPtzSupported(names.data()), 0, 20);
    // Ports are asked for only when the driver named at least one head type.
    ports_ = (typeCount_ > 0 && driver->fn.QueryPtzPorts) ? driver->fn.QueryPtzPorts() : 0;

    auto* layout = new QVBoxLayout(this);
    list_ = MakeControl<QTreeWidget>(this, 1082);
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setHeaderLabels({Text(str::kColumnCamera, "Camera"), Text(str::kColumnHead, "Head"),
                            Text(str::kColumnPort, "Port"), Text(str::kColumnAddress, "Address")});
    list_->setColumnWidth(0, 210);
    list_->setColumnWidth(1, 80);
    list_->setColumnWidth(2, 80);
    list_->setMinimumWidth(460);
    // Creates one empty row per camera. RefreshRows fills their text from values_.
    for (int i = 0; i < cameras_; ++i) new QTreeWidgetItem(list_);
    layout->addWidget(list_);

    auto* camera = new QGridLayout;
    label_ = MakeControl<QLineEdit>(this, 1248);
    vg::ui::LimitCharacters(label_, 255);
    head_ = MakeControl<QComboBox>(this, 1066);
    head_->addItems({Text(str::kHeadNo, "No"), Text(str::kHeadYes, "Yes")});
    port_ = MakeControl<QComboBox>(this, 1355);
    address_ = MakeControl<QLineEdit>(this, 1325);
    apply_ = MakeControl<QPushButton>(this, 1361, Caption(kTpl, 1361, "Apply"));
    camera->addWidget(new QLabel(Caption(kTpl, 1248, "Camera name:")), 0, 0);
    camera->addWidget(label_, 0, 1, 1, 3);
    camera->addWidget(new QLabel(Caption(kTpl, 1066, "Head:")), 1, 0);
    camera->addWidget(head_, 1, 1);
    camera->addWidget(new QLabel(Caption(kTpl, 1355, "Port:")), 1, 2);
    camera->addWidget(port_, 1, 3);
    camera->addWidget(new QLabel(Caption(kTpl, 1325, "Address:")), 2, 0);
    camera->addWidget(address_, 2, 1);
    camera->addWidget(apply_, 2, 3);
    layout->addLayout(camera);

    enabled_ = MakeControl<QCheckBox>(this, 1356, Caption(kTpl, 1356, "The serial ports drive pan/tilt/zoom heads"));
    layout->addWidget(enabled_);
    auto* types = new QFormLayout;
    type1_ = MakeControl<QComboBox>(this, 1324);
    type2_ = MakeControl<QComboBox>(this, 1326);
    for (QComboBox* c : {type1_, type2_}) {
        c->addItem(Text(str::kNoPtzType, "(none)"));
        // Entry 0 of each port combo is (none) in place of the driver's first name, so a combo
        // index equals the driver's head-type index. With 3 types the entries are (none), name 1
        // and name 2, and a Com1Driver of 2 picks name 2.
        for (int t = 1; t < typeCount_; ++t) c->addItem(QString::fromLocal8Bit(storage[static_cast<size_t>(t)].data()));
    }
    types->addRow(Caption(kTpl, 1324, "Port 1 type:"), type1_);
    types->addRow(Caption(kTpl, 1326, "Port 2 type:"), type2_);
    layout->addLayout(types);

    auto* box = new QDialogButtonBox(this);
    auto* ok = box->addButton(Caption(kTpl, 1, "OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    auto* cancel = box->addButton(Caption(kTpl, 2, "Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("2");
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    RefreshRows();
    label_->setEnabled(false);
    // These setChecked and setCurrentIndex calls run before the handlers below are connected, so
    // none of them reach OnTypeChanged or ApplyPortRules through a signal.
    enabled_->setChecked(values_.Com1Driver != 0 || values_.Com2Driver != 0);
    // With no head types or no ports, only the list can be used and the box stays unchecked.
    if (typeCount_ == 0 || ports_ == 0) {
        enabled_->setChecked(false);
        for (QWidget* w : std::initializer_list<QWidget*>{enabled_, type1_, type2_, head_, port_, address_, apply_})
            w->setEnabled(false);
    } else {
        enabled_->setEnabled(true);
        // When the box is unchecked, this clears every camera's head in values_.
        ApplyPortRules();
    }
    // A stored index beyond the combo's entries is clamped to the last entry.
    type1_->setCurrentIndex(std::clamp(values_.Com1Driver, 0, type1_->count() - 1));
    type2_->setCurrentIndex(std::clamp(values_.Com2Driver, 0, type2_->count() - 1));
    UpdateHeadEnabled();
    RefreshPortControls();

    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CPtzAssignDlg::OnSelectRow);
    connect(enabled_, &QCheckBox::toggled, this, [this] {
        ApplyPortRules();
        UpdateHeadEnabled();
        RefreshPortControls();
    });
    connect(type1_, &QComboBox::currentIndexChanged, this, [this] { OnTypeChanged(1); });
    connect(type2_, &QComboBox::currentIndexChanged, this, [this] { OnTypeChanged(2); });
    connect(head_, &QComboBox::currentIndexChanged, this, [this] { RefreshPortControls(); });
    connect(apply_, &QPushButton::clicked, this, [this] { OnApply(); });
}

bool CPtzAssignDlg::FirstHasType() const { return type1_->currentIndex() > 0; }
bool CPtzAssignDlg::SecondHasType() const { return type2_->currentIndex() > 0; }

// The current item counts only while it is selected. Otherwise -1 means no camera is being edited.
int CPtzAssignDlg::SelectedRow() const {
    QTreeWidgetItem* item = list_->currentItem();
    return (item && item->isSelected()) ? list_->indexOfTopLevelItem(item) : -1;
}

void CPtzAssignDlg::RefreshRow(int i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    const size_t c = static_cast<size_t>(i);
    // A value of 0 shows No and dashes. A value of 1 or 2 shows the port and the bus address.
    const int port = values_.PtzDriver[c];
    item->setText(0, ToQ(values_.labels[c]));
    item->setText(1, port ? Text(str::kHeadYes, "Yes") : Text(str::kHeadNo, "No"));
    item->setText(2, port == 1 ? Text(str::kPort1, "Port 1") : port == 2 ? Text(str::kPort2, "Port 2") : QString("-"));
    item->setText(3, port ? QString::number(values_.PtzAddress[c]) : QString("-"));
}

void CPtzAssignDlg::RefreshRows() {
    for (int i = 0; i < cameras_; ++i) RefreshRow(i);
}

void CPtzAssignDlg::ApplyPortRules() {
    // Unchecking clears both port types with signals blocked, so OnTypeChanged does not run, and
    // then drops every camera's head.
    if (!enabled_->isChecked()) {
        for (QComboBox* c : {type1_, type2_}) {
            const QSignalBlocker block(c);
            c->setCurrentIndex(0);
            c->setEnabled(false);
        }
        head_->setCurrentIndex(0);
        head_->setEnabled(false);
        port_->clear();
        port_->addItem("-");
        port_->setEnabled(false);
        address_->clear();
        address_->setEnabled(false);
        for (auto& p : values_.PtzDriver) p = 0;
        RefreshRows();
        return;
    }
    type1_->setEnabled(true);
    // The second port's type is offered only when the driver reports at least two ports.
    type2_->setEnabled(ports_ >= 2);
}

void CPtzAssignDlg::UpdateHeadEnabled() {
    // The head choice is offered only with a camera selected and at least one port typed. With no
    // typed port, it is reset to No without signals.
    const bool any = FirstHasType() || SecondHasType();
    const bool on = SelectedRow() >= 0 && any;
    if (!any) {
        const QSignalBlocker block(head_);
        head_->setCurrentIndex(0);
    }
    head_->setEnabled(on);
}

void CPtzAssignDlg::OnSelectRow() {
    const int row = SelectedRow();
    if (row < 0) return;
    const size_t c = static_cast<size_t>(row);
    label_->setText(ToQ(values_.labels[c]));
    label_->setEnabled(true);
    {
        const QSignalBlocker block(head_);
        // Set with signals blocked so that RefreshPortControls runs only once, below, after the
        // address is loaded.
        head_->setCurrentIndex(values_.PtzDriver[c] ? 1 : 0);
    }
    // The address comes from the row's text, so a camera without a head loads "-".
    // RefreshPortControls turns that into 1 when a head is chosen.
    address_->setText(list_->topLevelItem(row)->text(3));
    UpdateHeadEnabled();
    RefreshPortControls();
}

void CPtzAssignDlg::RefreshPortControls() {
    const int row = SelectedRow();
    const QSignalBlocker block(port_);
    port_->clear();
    // Without a head or a selected camera, the port and address cannot be edited.
    if (head_->currentIndex() == 0 || row < 0) {
        port_->addItem("-");
        port_->setEnabled(false);
        address_->setEnabled(false);
        return;
    }
    if (FirstHasType()) port_->addItem(Text(str::kPort1, "Port 1"));
    if (SecondHasType()) port_->addItem(Text(str::kPort2, "Port 2"));
    const int port = values_.PtzDriver[static_cast<size_t>(row)];
    // The combo lists only the typed ports, so the stored port is mapped to an entry. With only
    // port 2 typed, the result is entry 0 (Port 2). With both typed and port 2 stored, it is entry
    // 1. With only port 1 typed and port 2 stored, it is 1, which is cut to 0 below.
    const int entry = (!FirstHasType() && SecondHasType()) ? 0 : std::max(port - 1, 0);
    port_->setCurrentIndex(std::min(entry, port_->count() - 1));
    port_->setEnabled(true);
    address_->setEnabled(true);
    if (address_->text() == "-" || address_->text().isEmpty()) address_->setText("1");
}

void CPtzAssignDlg::OnTypeChanged(int port) {
    UpdateHeadEnabled();
    RefreshPortControls();
    QComboBox* combo = port == 1 ? type1_ : type2_;
    // Setting a port's type back to none drops the head of every camera on that port.
    if (combo->currentIndex() != 0) return;
    for (auto& p : values_.PtzDriver)
        if (p == port) p = 0;
    RefreshRows();
}

bool CPtzAssignDlg::OnApply() {
    const int row = SelectedRow();
    // A label applied as it is shown stays as it was read.
    const std::string label = row >= 0 ? KeptText(values_.labels[static_cast<size_t>(row)], label_->text())
                                       : label_->text().toStdString();
    for (int i = 0; i < cameras_; ++i) {
        // A label must differ, ignoring case, from every other camera's label. Without a selected
        // row, no comparison is made.
        if (i != row && EqualNoCase(values_.labels[static_cast<size_t>(i)], label) && row >= 0) {
            vg::ShowMessageId(str::kDuplicatePtzCameraLabel);
            return false;
        }
    }
    // With no row selected there is nothing to apply, and OK may go on.
    if (row < 0) return true;
    if (!vg::CheckTypedText(label, str::kUnstorableText, str::kZeroByteText)) return false;
    const size_t c = static_cast<size_t>(row);
    if (head_->currentIndex() == 1) {
        bool number = false;
        const int address = address_->text().trimmed().toInt(&number);
        if (!number) return true;  // not a number: nothing changes
        values_.PtzAddress[c] = address;
        // Port 1 is chosen when only it has a type or when its entry (index 0) is selected;
        // otherwise port 2. With only port 2 typed, the result is 2.
        values_.PtzDriver[c] = (FirstHasType() && (!SecondHasType() || port_->currentIndex() == 0)) ? 1 : 2;
    } else {
        values_.PtzDriver[c] = 0;
    }
    // The label is written whether a head was set or removed.
    values_.labels[c] = label;
    RefreshRow(row);
    return true;
}

void CPtzAssignDlg::accept() {
    // Unapplied edits of the selected row are applied first. A rejected label keeps the dialog
    // open.
    if (!OnApply()) return;
    // The stored port types are the combo indexes, with 0 meaning none.
    values_.Com1Driver = type1_->currentIndex();
    values_.Com2Driver = type2_->currentIndex();
    HelpDialog::accept();
}

}  // namespace steward
