/*
 * Builds the modal dialogs that edit one entry of a device's event list, plus the receiver values
 * dialog. Every entry dialog derives from EventNameDialog. Its constructor fills the name field,
 * and each accept() calls CheckName before it copies the widgets into its public record, so a
 * refused name leaves the dialog open and the record unchanged. CEventInputDlg can fire a test
 * pulse through the driver on a BackgroundTask and will not close while that pulse runs.
 * CEventListDlg instead edits the device's event list in place, reusing CEventDescDlg for each
 * entry and the EventNames functions for renames and deletions.
 */
#include "steward/events/EventEntryDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/props/CPropertyList.h"
#include "common/ui/CharacterLimit.h"
#include "platform/Utf8Text.h"
#include "steward/core/StewardStrings.h"

namespace steward {

namespace {

// The line naming the device: its label shortened to fit the dialog, whole in the tool tip.
QLabel* DeviceLabel(QLabel* label, const CDeviceRecord& device) {
    label->setText(ShownLabel(device.Label, label->fontMetrics()));
    label->setToolTip(ToQ(device.Label));
    return label;
}

// The recorder keeps an event's name in a text of 255 with its terminating zero.
constexpr int kMaxEventNameCharacters = 254;

QSpinBox* IntField(QSpinBox* box, int min, int max, int value) {
    // The range is set before the value because a new QSpinBox allows only 0..99. Setting the
    // value first would clamp a stored value such as 300 down to 99.
    box->setRange(min, max);
    box->setValue(value);
    return box;
}
}  // namespace

EventNameDialog::EventNameDialog(int templateId, CDeviceMap& devices, bool editing, const std::string& name,
                                 QWidget* parent)
    : StewardDialog(templateId, parent), name(name), devices_(devices), editing_(editing), original_(name) {
    nameEdit_ = Make<QLineEdit>(1343);
    // The recorder takes names of at most 254 characters; a longer stored one is shown whole.
    vg::ui::SetTextWithin(nameEdit_, ToQ(name), kMaxEventNameCharacters);
}

// Shows at most one message and returns false, checking in this order: unstorable text, then ";"
// or "=" in an alarm name, then the CheckEventName result. The cleaned text is left in the public
// name member even on refusal; the accept() overrides copy it into their record only after a true
// result.
bool EventNameDialog::CheckName(bool alarmName) {
    // A name confirmed as it is shown stays as it was read, and so do the lists naming it.
    name = KeptText(original_, nameEdit_->text());
    // A typed alarm name is stored as the receivers match it, without blanks at its ends.
    if (alarmName && name != original_) name = std::string(vg::WithoutEndBlanks(name));
    // A quote or line break would make the events file unwritable at close.
    if (!vg::CheckTypedText(name, str::kUnstorableText, str::kZeroByteText)) return false;
    if (alarmName && !CPropertyList::IsStorable(name)) {
        Msg(str::kSeparatorInEventName);
        return false;
    }
    // CheckEventName returns 0 when the name is allowed. Only the name-in-use message gets the
    // typed text as its argument; the empty-name message gets an empty one.
    if (const unsigned id = CheckEventName(devices_, name, editing_, original_)) {
        Msg(id, id == kMsgNameInUse ? nameEdit_->text() : QString());
        return false;
    }
    return true;
}

CEventDlg::CEventDlg(CDeviceMap& devices, const CDeviceRecord& device, bool editing, const CEventRecord& r,
                     QWidget* parent)
    : EventNameDialog(146, devices, editing, r.name, parent), record(r) {
    // Title 144 is used when editing an existing entry and 143 when adding one; CEventDescDlg uses
    // the same pair.
    setWindowTitle(Text(editing ? 144 : 143));
    auto* input = Make<QComboBox>(1344);
    auto* transition = Make<QComboBox>(1342);
    auto* mail = Make<QCheckBox>(1144);
    auto* sms = Make<QCheckBox>(1146);
    auto* label = DeviceLabel(Make<QLabel>(1312), device);
    transition->addItems({Text(210), Text(211)});
    // Inputs are listed from 1 while the record keeps a 0-based index, so the third row, labelled
    // 3, stores input 2. A stored input at or beyond the count falls back to the first row.
    const int inputs = CapsOf(device).inputs;
    for (int i = 1; i <= inputs; ++i) input->addItem(Text(206).arg(i));
    input->setCurrentIndex(r.input < inputs ? r.input : 0);
    // Only a stored transition of 1 selects the second item. Any other value shows as 0 and is
    // saved as 0 on OK.
    transition->setCurrentIndex(r.transition == 1 ? 1 : 0);
    mail->setChecked(r.sendEmail != 0);
    sms->setChecked(r.sendSms != 0);
    auto* form = new QFormLayout(this);
    form->addRow(Caption(146, 1311), label);
    form->addRow(Caption(146, 1310), nameEdit_);
    form->addRow(Caption(146, 1313), input);
    form->addRow(Caption(146, 1314), transition);
    form->addRow(mail);
    form->addRow(sms);
    form->addRow(OkCancel());
}

void CEventDlg::accept() {
    if (!CheckName(true)) return;
    record.name = name;
    // currentIndex is -1 when the combo is empty, which happens for a driver that reports no
    // inputs; max keeps the record at input 0.
    record.input = std::max(0, Ctl<QComboBox>(1344)->currentIndex());
    record.transition = std::max(0, Ctl<QComboBox>(1342)->currentIndex());
    record.sendEmail = Ctl<QCheckBox>(1144)->isChecked() ? 1 : 0;
    record.sendSms = Ctl<QCheckBox>(1146)->isChecked() ? 1 : 0;
    QDialog::accept();
}

CEventDescDlg::CEventDescDlg(CDeviceMap& devices, bool editing, const CEventRecord& r, QWidget* parent)
    : EventNameDialog(188, devices, editing, r.name, parent), record(r) {
    setWindowTitle(Text(editing ? 144 : 143));
    auto* mail = Make<QCheckBox>(1144);
    auto* sms = Make<QCheckBox>(1146);
    mail->setChecked(r.sendEmail != 0);
    sms->setChecked(r.sendSms != 0);
    auto* form = new QFormLayout(this);
    form->addRow(Caption(188, 1310), nameEdit_);
    form->addRow(mail);
    form->addRow(sms);
    form->addRow(OkCancel());
}

void CEventDescDlg::accept() {
    // Device-side event names follow the alarm-name rules: end blanks are dropped from a changed
    // name, and ";" or "=" is refused.
    if (!CheckName(true)) return;
    record.name = name;
    record.sendEmail = Ctl<QCheckBox>(1144)->isChecked() ? 1 : 0;
    record.sendSms = Ctl<QCheckBox>(1146)->isChecked() ? 1 : 0;
    QDialog::accept();
}

CEventInputDlg::CEventInputDlg(CDeviceMap& devices, const CDeviceRecord& device, bool editing, const CEventRecord& r,
                               QWidget* parent)
    : EventNameDialog(503, devices, editing, r.name, parent), record(r), device_(device) {
    // The check runs before any widget is made. On refusal the members stay null and opensOk_ is
    // false, so the caller must check OpensOk() and not show the dialog. CEventsDlg enables its
    // add-output button under the same condition.
    const DriverCaps caps = CapsOf(device);
    if (!caps.hasOutputQuery || caps.outputs == 0) {
        Msg(267);
        opensOk_ = false;
        return;
    }
    setWindowTitle(Text(editing ? 242 : 241));
    auto* label = DeviceLabel(Make<QLabel>(1312), device);
    output_ = Make<QComboBox>(1344);
    for (int i = 1; i <= caps.outputs; ++i) output_->addItem(Text(243).arg(i));
    // The record's input field holds the 0-based output index, shown from 1 as with input events;
    // an out-of-range stored index falls back to the first output.
    output_->setCurrentIndex(r.input >= 0 && r.input < caps.outputs ? r.input : 0);
    // A new pulse defaults to 5 in tenths, which is 500 ms. When editing, the stored length and
    // unit are shown, and any unit other than 1 is taken as tenths.
    length_ = IntField(Make<QSpinBox>(1345), 0, 1000000, editing ? r.peakLength : 5);
    auto* unitGroup = new QButtonGroup(this);
    tenths_ = Make<QRadioButton>(1198);
    seconds_ = Make<QRadioButton>(1199);
    // The template may leave these captions empty, in which case the fallback texts fill them.
    if (tenths_->text().isEmpty()) tenths_->setText(Text(245));
    if (seconds_->text().isEmpty()) seconds_->setText(Text(246));
    unitGroup->addButton(tenths_, 0);
    unitGroup->addButton(seconds_, 1);
    (editing && r.peakUnit == 1 ? seconds_ : tenths_)->setChecked(true);
    auto* test = Make<QPushButton>(1229);
    if (test->text().isEmpty()) test->setText("Test");
    connect(test, &QPushButton::clicked, this, &CEventInputDlg::Test);
    auto* units = new QHBoxLayout;
    units->addWidget(length_);
    units->addWidget(tenths_);
    units->addWidget(seconds_);
    units->addWidget(test);
    auto* form = new QFormLayout(this);
    form->addRow(Caption(503, 1311), label);
    form->addRow(Caption(503, 1310), nameEdit_);
    form->addRow(Caption(503, 1313), output_);
    form->addRow(Caption(503, 1314), units);
    form->addRow(OkCancel());
}

int CEventInputDlg::PulseMs(int length, int unit) {
    // Multiplies in 64 bits, then clamps to INT32_MAX. For example, 5 in unit 0 gives 500 ms and 5
    // in unit 1 gives 5000 ms. The field's maximum of 1000000 seconds is 10^9 ms and still fits;
    // larger arguments saturate instead of wrapping.
    const long long ms = static_cast<long long>(length) * (unit == 1 ? 1000 : 100);
    return static_cast<int>(std::min<long long>(ms, INT32_MAX));
}

bool CEventInputDlg::CheckLength() {
    // A length of 0 is refused with kMsgPulseLength, both for the test pulse and on OK.
    if (length_->value() >= 1) return true;
    Msg(kMsgPulseLength);
    return false;
}

void CEventInputDlg::Test() {
    // Does nothing while a pulse is still running, when the length is 0, or when the driver has no
    // TriggerOutput.
    if (pulse_.Busy() || !CheckLength() || !CapsOf(device_).canTrigger) return;
    // The device answers over the network: the pulse is sent from a pool thread.
    const std::string address = device_.GetAddress();
    const std::string password = device_.Password;
    const int output = output_->currentIndex() + 1;
    const int ms = PulseMs(length_->value(), seconds_->isChecked() ? 1 : 0);
    const CDeviceRecord* device = &device_;
    auto* button = Ctl<QPushButton>(1229);
    // The button stays disabled until the continuation returned by the task re-enables it, so a
    // second test cannot be started from it meanwhile.
    button->setEnabled(false);
    pulse_.Start(this, [=]() -> BackgroundTask::Continuation {
        TriggerOutput(address, password, *device, output, ms);
        return [button] { button->setEnabled(true); };
    });
}

void CEventInputDlg::accept() {
    // While a test pulse runs the dialog stays open: closing would wait on the device.
    if (pulse_.Busy() || !CheckLength() || !CheckName()) return;
    record.name = name;
    record.input = std::max(0, output_->currentIndex());
    record.peakLength = length_->value();
    record.peakUnit = seconds_->isChecked() ? 1 : 0;
    QDialog::accept();
}

void CEventInputDlg::reject() {
    // Cancel and closing the window are also ignored while a pulse runs, for the same reason as in
    // accept().
    if (pulse_.Busy()) return;
    QDialog::reject();
}

CUniqueNameDlg::CUniqueNameDlg(CDeviceMap& devices, const std::string& parentName, bool editing, const CEventRecord& r,
                               QWidget* parent)
    : EventNameDialog(148, devices, editing, r.name, parent), record(r) {
    auto* parentLabel = Make<QLabel>(1348);
    parentLabel->setText(ToQ(parentName));
    auto* value = IntField(Make<QSpinBox>(1349), 0, 1000000, r.timeOutValue);
    auto* group = new QButtonGroup(this);
    auto* unit0 = Make<QRadioButton>(1109);
    auto* unit1 = Make<QRadioButton>(1110);
    if (unit0->text().isEmpty()) unit0->setText(Text(246));
    if (unit1->text().isEmpty()) unit1->setText(Text(250));
    // The ids 0 and 1 match the stored unit. Any stored unit other than 1 selects the first button
    // and is saved as 0.
    group->addButton(unit0, 0);
    group->addButton(unit1, 1);
    (r.timeOutUnit == 1 ? unit1 : unit0)->setChecked(true);
    auto* units = new QHBoxLayout;
    units->addWidget(value);
    units->addWidget(unit0);
    units->addWidget(unit1);
    auto* form = new QFormLayout(this);
    form->addRow(Caption(148, 1347), parentLabel);
    form->addRow(Caption(148, 1310), nameEdit_);
    form->addRow(Caption(148, 1346), units);
    form->addRow(OkCancel());
}

void CUniqueNameDlg::accept() {
    // Time-out names follow the non-alarm rules. The value field is taken as it stands.
    if (!CheckName()) return;
    record.name = name;
    record.timeOutValue = Ctl<QSpinBox>(1349)->value();
    record.timeOutUnit = Ctl<QRadioButton>(1110)->isChecked() ? 1 : 0;
    QDialog::accept();
}

CReceiverPortsDlg::CReceiverPortsDlg(const ReceiverValues& v, QWidget* parent) : StewardDialog(167, parent), values(v) {
    auto* form = new QFormLayout(this);
    // Wide ranges so that a stored value outside the allowed one shows as it is and is refused.
    auto field = [&](int id, int value) {
        // Each call builds a field and appends it to the form, so the order of the four calls
        // below is the on-screen order.
        auto* box = IntField(Make<QSpinBox>(id), -1, 1000000, value);
        form->addRow(Caption(167, id), box);
        return box;
    };
    field(1016, v.AlertPort);
    field(1015, v.FtpPort);
    field(1197, v.SMTPPort);
    field(1014, v.PollingFrequency);
    form->addRow(OkCancel());
}

void CReceiverPortsDlg::accept() {
    // Ports are checked in on-screen order. The first one outside 1..65535 gets the focus, and the
    // dialog stays open with values unchanged.
    for (int id : {1016, 1015, 1197}) {
        const int port = Ctl<QSpinBox>(id)->value();
        if (port < 1 || port > 65535) {
            Ctl<QSpinBox>(id)->setFocus();
            Msg(kMsgPortRange);
            return;
        }
    }
    if (Ctl<QSpinBox>(1014)->value() < 1) {
        Msg(kMsgPollingFrequency);
        return;
    }
    // The braces fill ReceiverValues in member order (AlertPort, FtpPort, SMTPPort,
    // PollingFrequency), so these four reads must keep that order.
    values = {Ctl<QSpinBox>(1016)->value(), Ctl<QSpinBox>(1015)->value(), Ctl<QSpinBox>(1197)->value(),
              Ctl<QSpinBox>(1014)->value()};
    QDialog::accept();
}

CEventListDlg::CEventListDlg(CDeviceMap& devices, CDeviceRecord& device, QWidget* parent)
    : StewardDialog(187, parent), devices_(devices), device_(device) {
    // offered_ lists what the driver offers that is not yet defined; defined_ lists this device's
    // device-side events. Buttons and double-clicks act on the current row of one of these lists.
    offered_ = Make<QListWidget>(2237);
    defined_ = Make<QListWidget>(2236);
    auto* label = DeviceLabel(Make<QLabel>(1312), device);
    auto* add = Make<QPushButton>(2238);
    auto* remove = Make<QPushButton>(2239);
    auto* edit = Make<QPushButton>(2240);
    for (auto [b, t] : {std::pair{add, ">>"}, {remove, "<<"}, {edit, "..."}})
        if (b->text().isEmpty()) b->setText(t);
    connect(add, &QPushButton::clicked, this, [this] { AddOffered(offered_->currentRow()); });
    connect(edit, &QPushButton::clicked, this, [this] { EditDefined(defined_->currentRow()); });
    connect(remove, &QPushButton::clicked, this, [this] { RemoveDefined(defined_->currentRow()); });
    connect(offered_, &QListWidget::itemDoubleClicked, this, [this] { AddOffered(offered_->currentRow()); });
    connect(defined_, &QListWidget::itemDoubleClicked, this, [this] { EditDefined(defined_->currentRow()); });
    // Selecting in one list clears the selection of the other.
    connect(offered_, &QListWidget::itemSelectionChanged, this, [this] {
        if (!offered_->selectedItems().isEmpty()) defined_->clearSelection();
    });
    connect(defined_, &QListWidget::itemSelectionChanged, this, [this] {
        if (!defined_->selectedItems().isEmpty()) offered_->clearSelection();
    });
    auto* buttons = new QVBoxLayout;
    buttons->addStretch();
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addWidget(edit);
    buttons->addStretch();
    auto* lists = new QHBoxLayout;
    lists->addWidget(offered_);
    lists->addLayout(buttons);
    lists->addWidget(defined_);
    auto* top = new QVBoxLayout(this);
    top->addWidget(label);
    top->addLayout(lists);
    top->addWidget(OkCancel());
    Refill();
}

void CEventListDlg::Refill() {
    // Collects the descriptions already used by device-side events so OfferedEvents leaves them
    // out. After an add, the chosen description therefore disappears from the offered list.
    std::vector<std::string> defined;
    for (const auto& event : device_.events)
        if (!event.empty() && event[0].type == kDeviceEvent) defined.push_back(event[0].device);
    // offeredTexts_ keeps the full descriptions row for row with offered_, which shows only their
    // DISPLAY values; AddOffered indexes it by row.
    offeredTexts_ = OfferedEvents(device_, defined);
    offered_->clear();
    for (const std::string& d : offeredTexts_) offered_->addItem(ToQ(DisplayOf(d)));
    defined_->clear();
    for (size_t i = 0; i < device_.events.size(); ++i) {
        const CEventRecord& e = device_.events[i][0];
        if (e.type != kDeviceEvent) continue;
        const QString marker = e.sendEmail ? Text(290) : Text(292) + " " + Text(290);
        auto* item = new QListWidgetItem(
            QStringLiteral("%1  (%2)  (%3)").arg(ToQ(e.name), marker, ToQ(DisplayOf(e.device))), defined_);
        // Rows of defined_ skip the other entry types, so each item stores its index into
        // device_.events. For example, with events [input, device, pulse, device], rows 0 and 1
        // carry 1 and 3.
        item->setData(Qt::UserRole, static_cast<int>(i));
    }
    // Long descriptions scroll sideways instead of being cut.
    for (QListWidget* list : {offered_, defined_}) list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void CEventListDlg::AddOffered(int row) {
    if (row < 0 || row >= static_cast<int>(offeredTexts_.size())) return;
    // The new entry is checked as an added name, so it may match no name on any device. Only the
    // name and flags come from the dialog; the type and description are set here.
    CEventDescDlg dlg(devices_, false, CEventRecord{}, this);
    if (RunModal(dlg) != QDialog::Accepted) return;
    CEventRecord r = dlg.record;
    r.type = kDeviceEvent;
    r.device = offeredTexts_[static_cast<size_t>(row)];
    // The event is appended without time-out entries. It is part of the device record as soon as
    // the inner dialog is accepted, whatever this dialog's own result.
    device_.events.push_back({r});
    Refill();
}

void CEventListDlg::EditDefined(int row) {
    if (row < 0 || row >= defined_->count()) return;
    // Reads the stored index rather than using the row, as RemoveDefined does.
    const size_t index = static_cast<size_t>(defined_->item(row)->data(Qt::UserRole).toInt());
    CEventRecord& e = device_.events[index][0];
    CEventDescDlg dlg(devices_, true, e, this);
    if (RunModal(dlg) != QDialog::Accepted) return;
    // Only the name and the two flags are taken, and the stored description stays. The old name is
    // kept for PropagateRename, which returns at once when both names are identical.
    const std::string old = e.name;
    e.name = dlg.record.name;
    e.sendEmail = dlg.record.sendEmail;
    e.sendSms = dlg.record.sendSms;
    PropagateRename(devices_, old, e.name);
    Refill();
}

void CEventListDlg::RemoveDefined(int row) {
    if (row < 0 || row >= defined_->count()) return;
    // Removing here also clears what named the event (the start and stop events, outputs,
    // presets), as deleting it from the events dialog does.
    DeleteEvent(devices_, device_, static_cast<size_t>(defined_->item(row)->data(Qt::UserRole).toInt()));
    Refill();
}

}  // namespace steward
