/*
 * Pairs presets with device events for the recorder. The constructor lists the used presets,
 * builds a tree of each device's events with their follow-up entries, and wires the signals.
 * Assign and Remove change the shared preset list at once; each then calls FillEvents to rebuild
 * the selected preset's event list and Evaluate to reset the buttons. Cancel copies back the
 * presets taken at construction.
 */
#include "steward/ptz/PresetOnEventDlg.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "common/config/DeviceRecord.h"
#include "steward/core/DialogButtons.h"
#include "steward/core/DialogSupport.h"
#include "steward/ptz/PtzSettingsDlg.h"

namespace steward {

CPresetOnEventDlg::CPresetOnEventDlg(vg::config::CPtzPresetList& list, const vg::config::CDeviceMap& devices,
                                     QWidget* parent)
    : HelpDialog(kTemplate, parent), list_(list), saved_(list.presets) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(Caption(kTemplate, 0, "Preset on Event"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    presets_ = MakeControl<QListWidget>(this, 1227);
    events_ = MakeControl<QListWidget>(this, 1229);
    tree_ = MakeControl<QTreeWidget>(this, 1214);
    tree_->setHeaderHidden(true);
    auto* buttons = new QVBoxLayout;
    assign_ = MakeControl<QPushButton>(this, 1228, Caption(kTemplate, 1228, "<< Assign"));
    remove_ = MakeControl<QPushButton>(this, 1230, Caption(kTemplate, 1230, "Remove"));
    buttons->addWidget(assign_);
    buttons->addWidget(remove_);
    buttons->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(presets_);
    left->addWidget(events_);
    row->addLayout(left);
    row->addLayout(buttons);
    row->addWidget(tree_);
    layout->addLayout(row);
    layout->addWidget(OkCancelButtons(this, kTemplate));

    for (const auto& p : list_.presets)
        if (!CPtzSettingsDlg::IsUnusedName(p.name)) AddName(presets_, p.name);
    for (const vg::config::CDeviceRecord* r : devices.Records()) {
        QTreeWidgetItem* root = nullptr;
        for (const auto& entry : r->events) {
            if (entry.empty() || entry[0].type == 3) continue;  // output actions are no events
            // The device node is made only at its first real event, so a device without events
            // gets no node in the tree.
            if (!root) {
                root = new QTreeWidgetItem(tree_, QStringList{ToQ(r->GetLabel())});
                // The UserRole level is 0 for a device, 1 for an event and 2 for its follow-up
                // entries; Evaluate allows assigning only levels above 0.
                root->setData(0, Qt::UserRole, 0);
            }
            auto* event = new QTreeWidgetItem(root, QStringList{ToQ(entry[0].name)});
            event->setData(0, Qt::UserRole, 1);
            event->setData(0, kNameRole, NameData(entry[0].name));
            for (size_t k = 1; k < entry.size(); ++k)
                (new QTreeWidgetItem(event, QStringList{ToQ(entry[k].name)}))->setData(0, kNameRole, NameData(entry[k].name));
            for (int k = 0; k < event->childCount(); ++k) event->child(k)->setData(0, Qt::UserRole, 2);
        }
    }
    tree_->expandAll();
    // A new preset selection refills the event list before Evaluate, so Remove's state matches the
    // list shown.
    connect(presets_, &QListWidget::currentRowChanged, this, [this] {
        FillEvents();
        Evaluate();
    });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { Evaluate(); });
    connect(events_, &QListWidget::currentRowChanged, this, [this] { Evaluate(); });
    connect(assign_, &QPushButton::clicked, this, [this] {
        auto* preset = SelectedPreset();
        auto* item = tree_->currentItem();
        if (!preset || !item) return;
        list_.AssignEvent(preset->name, NameOf(item->data(0, kNameRole)));  // refuses a name assigned already
        // The event list is rebuilt even when the assignment was refused, so it always shows the
        // list's real state.
        FillEvents();
        Evaluate();
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        auto* preset = SelectedPreset();
        if (!preset || !events_->currentItem()) return;
        list_.UnassignEvent(preset->name, NameOf(events_->currentItem()->data(kNameRole)));
        FillEvents();
        Evaluate();
    });
    Evaluate();
}

vg::config::CPtzPreset* CPresetOnEventDlg::SelectedPreset() {
    if (!presets_->currentItem()) return nullptr;
    // The preset is found by its stored name, not by row: unused presets are left out of presets_,
    // so row 2 may be list index 4.
    const int i = list_.IndexOfName(NameOf(presets_->currentItem()->data(kNameRole)));
    return i < 0 ? nullptr : &list_.GetAt(i);
}

void CPresetOnEventDlg::FillEvents() {
    events_->clear();
    if (auto* preset = SelectedPreset())
        for (const auto& e : preset->events) AddName(events_, e);
}

void CPresetOnEventDlg::Evaluate() {
    const auto* item = tree_->currentItem();
    // An item can be assigned only when it is an event or an entry under one and no preset holds
    // that name yet, because each name may belong to one preset.
    const bool assignable = item && item->data(0, Qt::UserRole).toInt() > 0 &&
                            !list_.IsEventAssigned(NameOf(item->data(0, kNameRole)));
    assign_->setEnabled(SelectedPreset() && assignable);
    // Remove depends only on an event being selected; its handler also checks for a selected
    // preset.
    remove_->setEnabled(events_->currentItem() != nullptr);
}

void CPresetOnEventDlg::reject() {
    list_.presets = saved_;
    HelpDialog::reject();
}

}  // namespace steward
