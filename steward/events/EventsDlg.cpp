/*
 * Shows every device's event list as a tree, dispatches to the entry dialogs, and maps output
 * pulses to events. Each tree item carries its device pointer, event index and entry index as item
 * roles: event -1 marks a device row, and entry 0 marks an event row. Current() reads these back,
 * and every change to the lists is followed by Rebuild(), which recreates the tree and reselects
 * the same item. COutputMapDlg reuses the same item helpers in two trees and edits the selected
 * entry's outputs in place through a pointer.
 */
#include "steward/events/EventsDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/Utf8Text.h"
namespace steward {

namespace {
// Roles on column 0: the device pointer, the event's index in the device's list, and the entry
// index within the event (0 is the event itself; time-out entries start at 1).
constexpr int kDeviceRole = Qt::UserRole;
constexpr int kEventRole = Qt::UserRole + 1;
constexpr int kEntryRole = Qt::UserRole + 2;

QString DeviceText(const CDeviceRecord& r) {
    return QStringLiteral("%1 (%2)").arg(ToQ(r.Label), ToQ(r.IPAddress));
}
// Image 0 marks devices, 2 time-out entries and 3 output pulses. Events pass 1, which falls to the
// default icon.
QIcon Image(int image) {
    QStyle* s = QApplication::style();
    switch (image) {
        case 0: return s->standardIcon(QStyle::SP_DriveNetIcon);
        case 2: return s->standardIcon(QStyle::SP_BrowserReload);
        case 3: return s->standardIcon(QStyle::SP_MediaPlay);
        default: return s->standardIcon(QStyle::SP_MessageBoxInformation);
    }
}
QTreeWidgetItem* NewItem(QTreeWidgetItem* parent, const QString& text, int image, CDeviceRecord* r, int event,
                         int entry) {
    auto* item = new QTreeWidgetItem(parent, {text});
    item->setIcon(0, Image(image));
    item->setData(0, kDeviceRole, QVariant::fromValue<void*>(r));
    item->setData(0, kEventRole, event);
    item->setData(0, kEntryRole, entry);
    return item;
}
// Device rows carry event -1, which the handlers read as "device selected".
QTreeWidgetItem* DeviceItem(QTreeWidget* tree, CDeviceRecord* r) {
    auto* item = new QTreeWidgetItem(tree, {DeviceText(*r)});
    item->setIcon(0, Image(0));
    item->setData(0, kDeviceRole, QVariant::fromValue<void*>(r));
    item->setData(0, kEventRole, -1);
    item->setData(0, kEntryRole, 0);
    return item;
}
QPushButton* Button(QPushButton* b, const QString& fallback) {
    if (b->text().isEmpty()) b->setText(fallback);
    return b;
}
}  // namespace

CEventsDlg::CEventsDlg(CDeviceMap& devices, const ReceiverValues& values, QWidget* parent)
    : StewardDialog(145, parent), receivers(values), devices_(devices) {
    tree_ = Make<QTreeWidget>(1351);
    tree_->setHeaderHidden(true);
    tree_->setStyleSheet("QTreeWidget { background: white; }");
    tree_->setMinimumSize(360, 300);
    auto* buttons = new QVBoxLayout;
    const std::pair<int, const char*> ids[] = {{1340, "Add..."}, {1343, "Add output..."}, {1341, "Edit..."},
                                               {1280, "Delete"},  {1342, "Receivers..."}};
    for (auto [id, text] : ids) buttons->addWidget(Button(Make<QPushButton>(id), text));
    buttons->addStretch();
    buttons->addWidget(OkCancel());
    auto* top = new QHBoxLayout(this);
    top->addWidget(tree_);
    top->addLayout(buttons);
    connect(Ctl<QPushButton>(1340), &QPushButton::clicked, this, &CEventsDlg::Add);
    connect(Ctl<QPushButton>(1343), &QPushButton::clicked, this, &CEventsDlg::AddOutputPulse);
    connect(Ctl<QPushButton>(1341), &QPushButton::clicked, this, &CEventsDlg::Edit);
    connect(Ctl<QPushButton>(1280), &QPushButton::clicked, this, &CEventsDlg::Delete);
    connect(Ctl<QPushButton>(1342), &QPushButton::clicked, this, &CEventsDlg::EditReceivers);
    connect(tree_, &QTreeWidget::currentItemChanged, this, &CEventsDlg::UpdateButtons);
    Rebuild();
}

CEventsDlg::Selection CEventsDlg::Current() const {
    Selection s;
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item) return s;
    s.device = static_cast<CDeviceRecord*>(item->data(0, kDeviceRole).value<void*>());
    s.event = item->data(0, kEventRole).toInt();
    s.entry = item->data(0, kEntryRole).toInt();
    return s;
}

void CEventsDlg::Rebuild() {
    // The selection is captured before clear(), since clearing the tree drops the current item.
    const Selection keep = Current();
    tree_->clear();
    for (CDeviceRecord* r : devices_.Records()) {
        QTreeWidgetItem* device = DeviceItem(tree_, r);
        for (size_t e = 0; e < r->events.size(); ++e) {
            const auto& event = r->events[e];
            QTreeWidgetItem* item = NewItem(device, ToQ(event[0].name), event[0].type == kOutputPulse ? 3 : 1, r,
                                            static_cast<int>(e), 0);
            for (size_t t = 1; t < event.size(); ++t)
                NewItem(item, ToQ(event[t].name), 2, r, static_cast<int>(e), static_cast<int>(t));
        }
    }
    tree_->expandAll();
    // Tries the exact device, event and entry first. If there was no device or that item no longer
    // exists, it falls back to Select with the device alone.
    if (!keep.device || !Select(keep.device, keep.event, keep.entry)) Select(keep.device);
    UpdateButtons();
}

bool CEventsDlg::Select(const CDeviceRecord* device, int event, int entry) {
    // Walks every item linearly and compares all three roles; the first match becomes current.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        QTreeWidgetItem* item = *it;
        if (item->data(0, kDeviceRole).value<void*>() == device && item->data(0, kEventRole).toInt() == event &&
            item->data(0, kEntryRole).toInt() == entry) {
            tree_->setCurrentItem(item);
            return true;
        }
    }
    return false;
}

void CEventsDlg::UpdateButtons() {
    const Selection s = Current();
    bool add = false, pulse = false;
    // On a device row, Add opens the event list when the driver has the event pair. Otherwise Add
    // is allowed only while the device has no input event, so Add creates at most one input event
    // per device. The pulse button uses the same condition as CEventInputDlg's constructor.
    if (s.device && s.event < 0) {
        const DriverCaps caps = CapsOf(*s.device);
        if (caps.eventPair) add = true;
        else
            add = std::none_of(s.device->events.begin(), s.device->events.end(),
                               [](const auto& e) { return e[0].type == kInputEvent; });
        pulse = caps.hasOutputQuery && caps.outputs > 0;
    } else if (s.device && s.entry == 0) {
        add = s.device->events[static_cast<size_t>(s.event)][0].type != kOutputPulse;
    }
    Ctl<QPushButton>(1340)->setEnabled(add);
    Ctl<QPushButton>(1343)->setEnabled(pulse);
}

void CEventsDlg::Add() {
    const Selection s = Current();
    if (!s.device || s.entry != 0) return;
    if (s.event < 0) {
        if (CapsOf(*s.device).eventPair) {
            CEventListDlg dlg(devices_, *s.device, this);
            RunModal(dlg);  // its changes are made as they are confirmed
            Rebuild();
            return;
        }
        CEventDlg dlg(devices_, *s.device, false, CEventRecord{}, this);
        if (RunModal(dlg) != QDialog::Accepted) return;
        CEventRecord r = dlg.record;
        r.type = kInputEvent;
        s.device->events.push_back({r});
        Rebuild();
        // The new input event is last in the list, so its index is size - 1 and it becomes
        // current.
        Select(s.device, static_cast<int>(s.device->events.size()) - 1);
        return;
    }
    auto& event = s.device->events[static_cast<size_t>(s.event)];
    // The event's name is shown as the parent. The new entry goes to the end of the event vector,
    // after any existing time-out entries.
    CUniqueNameDlg dlg(devices_, event[0].name, false, CEventRecord{}, this);
    if (RunModal(dlg) != QDialog::Accepted) return;
    CEventRecord r = dlg.record;
    r.type = kTimeOutEntry;
    event.push_back(r);
    Rebuild();
}

void CEventsDlg::AddOutputPulse() {
    const Selection s = Current();
    if (!s.device || s.event >= 0) return;
    CEventInputDlg dlg(devices_, *s.device, false, CEventRecord{}, this);
    // When the device has no outputs, the constructor has already shown its message and the dialog
    // is not run.
    if (!dlg.OpensOk() || RunModal(dlg) != QDialog::Accepted) return;
    CEventRecord r = dlg.record;
    r.type = kOutputPulse;
    s.device->events.push_back({r});
    Rebuild();
}

// Overwrites the whole record. The dialogs' records start as copies of target, so fields they do
// not edit, such as type, survive. The old name is saved first so references elsewhere follow the
// rename.
void CEventsDlg::Replace(CEventRecord& target, const CEventRecord& edited) {
    const std::string old = target.name;
    target = edited;
    PropagateRename(devices_, old, target.name);
}

void CEventsDlg::Edit() {
    const Selection s = Current();
    if (!s.device || s.event < 0) return;
    auto& event = s.device->events[static_cast<size_t>(s.event)];
    CEventRecord& target = event[static_cast<size_t>(s.entry)];
    // entry > 0 means a time-out entry; entry 0 dispatches on type. A device event whose driver
    // lacks the event pair cannot be edited here, and then nothing is rebuilt.
    if (s.entry > 0) {
        CUniqueNameDlg dlg(devices_, event[0].name, true, target, this);
        if (RunModal(dlg) == QDialog::Accepted) Replace(target, dlg.record);
    } else if (target.type == kInputEvent) {
        CEventDlg dlg(devices_, *s.device, true, target, this);
        if (RunModal(dlg) == QDialog::Accepted) Replace(target, dlg.record);
    } else if (target.type == kOutputPulse) {
        CEventInputDlg dlg(devices_, *s.device, true, target, this);
        if (dlg.OpensOk() && RunModal(dlg) == QDialog::Accepted) Replace(target, dlg.record);
    } else if (target.type == kDeviceEvent && CapsOf(*s.device).eventPair) {
        CEventListDlg dlg(devices_, *s.device, this);
        RunModal(dlg);
    } else {
        return;
    }
    Rebuild();
}

void CEventsDlg::Delete() {
    const Selection s = Current();
    if (!s.device || s.event < 0) return;
    if (s.entry > 0)
        DeleteTimeOutEntry(devices_, *s.device, static_cast<size_t>(s.event), static_cast<size_t>(s.entry));
    else
        DeleteEvent(devices_, *s.device, static_cast<size_t>(s.event));
    // After the erase the indexes have shifted, so the old event and entry would now name the next
    // item. Selecting the device row first makes Rebuild keep that row instead.
    Select(s.device);
    Rebuild();
}

void CEventsDlg::EditReceivers() {
    CReceiverPortsDlg dlg(receivers, this);
    // receivers changes only when the ports dialog is accepted.
    if (RunModal(dlg) == QDialog::Accepted) receivers = dlg.values;
}

// ---------------------------------------------------------------------------------------------

COutputMapDlg::COutputMapDlg(CDeviceMap& devices, QWidget* parent) : StewardDialog(186, parent), devices_(devices) {
    // events_ holds every non-pulse event with its time-out entries, and pulses_ holds the output
    // pulses. The middle list shows the outputs of the entry chosen in events_.
    events_ = Make<QTreeWidget>(1214);
    pulses_ = Make<QTreeWidget>(1283);
    for (QTreeWidget* t : {events_, pulses_}) {
        t->setHeaderHidden(true);
        t->setMinimumSize(220, 220);
    }
    auto* outputs = Make<QListWidget>(1217);
    auto* add = Make<QPushButton>(1215);
    auto* remove = Make<QPushButton>(1216);
    add->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    remove->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    auto* summary = Make<QLabel>(1218);
    summary->setWordWrap(true);
    summary->setMinimumHeight(40);
    auto* middle = new QVBoxLayout;
    middle->addWidget(outputs);
    auto* arrows = new QHBoxLayout;
    arrows->addWidget(add);
    arrows->addWidget(remove);
    middle->addLayout(arrows);
    auto* row = new QHBoxLayout;
    row->addWidget(events_);
    row->addLayout(middle);
    row->addWidget(pulses_);
    auto* top = new QVBoxLayout(this);
    top->addLayout(row);
    top->addWidget(summary);
    top->addWidget(OkCancel());
    connect(add, &QPushButton::clicked, this, &COutputMapDlg::AddOutput);
    connect(remove, &QPushButton::clicked, this, &COutputMapDlg::RemoveOutput);
    connect(events_, &QTreeWidget::currentItemChanged, this, &COutputMapDlg::OnEntrySelected);
    connect(pulses_, &QTreeWidget::currentItemChanged, this, &COutputMapDlg::OnPulseSelected);
    connect(outputs, &QListWidget::currentRowChanged, this, &COutputMapDlg::UpdateButtons);
    Fill();
    UpdateButtons();
}

void COutputMapDlg::Fill() {
    // Device rows are created only when the device has an entry of that kind, so a device without
    // pulses is absent from pulses_.
    for (CDeviceRecord* r : devices_.Records()) {
        QTreeWidgetItem* ev = nullptr;
        QTreeWidgetItem* pu = nullptr;
        for (size_t e = 0; e < r->events.size(); ++e) {
            const auto& event = r->events[e];
            const int ei = static_cast<int>(e);
            if (event[0].type == kOutputPulse) {
                if (!pu) pu = DeviceItem(pulses_, r);
                NewItem(pu, ToQ(event[0].name), 3, r, ei, 0);
                continue;
            }
            if (!ev) ev = DeviceItem(events_, r);
            QTreeWidgetItem* item = NewItem(ev, ToQ(event[0].name), 1, r, ei, 0);
            for (size_t t = 1; t < event.size(); ++t) NewItem(item, ToQ(event[t].name), 2, r, ei, static_cast<int>(t));
        }
    }
    events_->expandAll();
    pulses_->expandAll();
}

// Device rows carry event -1 and yield null. The returned pointer points into the device's event
// vectors, which this dialog never resizes.
CEventRecord* COutputMapDlg::EntryOf(QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    auto* r = static_cast<CDeviceRecord*>(item->data(0, kDeviceRole).value<void*>());
    const int e = item->data(0, kEventRole).toInt();
    if (!r || e < 0) return nullptr;
    return &r->events[static_cast<size_t>(e)][static_cast<size_t>(item->data(0, kEntryRole).toInt())];
}

void COutputMapDlg::OnEntrySelected() {
    // Only the events tree sets current_. Selecting a pulse changes the summary but keeps the
    // entry whose outputs are shown.
    current_ = EntryOf(events_->currentItem());
    Ctl<QLabel>(1218)->setText(current_ ? Summary(*current_) : QString());
    ShowOutputs();
}

void COutputMapDlg::OnPulseSelected() {
    const CEventRecord* pulse = EntryOf(pulses_->currentItem());
    Ctl<QLabel>(1218)->setText(pulse ? Summary(*pulse) : QString());
    UpdateButtons();
}

void COutputMapDlg::ShowOutputs() {
    auto* list = Ctl<QListWidget>(1217);
    list->clear();
    if (current_)
        for (const std::string& name : current_->outputs) list->addItem(ToQ(name));
    UpdateButtons();
}

void COutputMapDlg::UpdateButtons() {
    // Adding needs both an entry and a pulse row. Removing needs only that outputs exist;
    // RemoveOutput then checks the current row.
    Ctl<QPushButton>(1215)->setEnabled(current_ && EntryOf(pulses_->currentItem()));
    Ctl<QPushButton>(1216)->setEnabled(current_ && !current_->outputs.empty());
}

void COutputMapDlg::AddOutput() {
    const CEventRecord* pulse = EntryOf(pulses_->currentItem());
    if (!current_ || !pulse) return;
    // An entry naming the pulse in the other encoding is the same output to the recorder.
    if (std::none_of(current_->outputs.begin(), current_->outputs.end(),
                     [&](const std::string& n) { return vg::SameSettingsName(n, pulse->name); }))
        current_->outputs.push_back(pulse->name);
    // A pulse already listed is not added a second time, and the list is redrawn either way.
    ShowOutputs();
}

void COutputMapDlg::RemoveOutput() {
    auto* list = Ctl<QListWidget>(1217);
    const int row = list->currentRow();
    // List rows match current_->outputs one to one, because ShowOutputs adds them in order.
    if (!current_ || row < 0 || row >= static_cast<int>(current_->outputs.size())) return;
    current_->outputs.erase(current_->outputs.begin() + row);
    ShowOutputs();
}

QString COutputMapDlg::Summary(const CEventRecord& e) {
    const QString name = ToQ(e.name);
    switch (e.type) {
        // Input and output numbers are shown from 1. For example, a pulse with output index 0,
        // peakLength 5 and unit 0 shows output 1 and "5" followed by the tenths caption.
        case kInputEvent: return Text(247).arg(name).arg(e.input + 1).arg(Text(e.transition == 1 ? 211 : 210));
        case kOutputPulse:
            return Text(248).arg(name).arg(e.input + 1).arg(
                QStringLiteral("%1 %2").arg(e.peakLength).arg(Text(e.peakUnit == 1 ? 246 : 245)));
        case kDeviceEvent: return Text(293).arg(name, ToQ(DisplayOf(e.device)));
        default:  // time-out entries carry no type in the file
            return Text(249).arg(name, QStringLiteral("%1 %2").arg(e.timeOutValue).arg(Text(e.timeOutUnit == 1 ? 250 : 246)));
    }
}

}  // namespace steward
