#pragma once
// The events dialog: every device with its events, output pulses and time-out entries in one
// tree, and the commands that add, edit and delete them. Works on the device records directly.
#include "steward/events/EventEntryDialogs.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace steward {

class CEventsDlg : public StewardDialog {
    Q_OBJECT
public:
    CEventsDlg(CDeviceMap& devices, const ReceiverValues& receivers, QWidget* parent = nullptr);
    // Copied back by the caller whatever button closed the dialog.
    ReceiverValues receivers;

    void Add();
    void AddOutputPulse();
    void Edit();
    void Delete();
    void EditReceivers();
    // Selects the tree item of a device (event -1) or of an event / time-out entry.
    bool Select(const CDeviceRecord* device, int event = -1, int entry = 0);

private:
    struct Selection {
        CDeviceRecord* device = nullptr;
        int event = -1;  // -1: the device itself
        int entry = 0;   // 0: the event, 1..: a time-out entry
    };
    Selection Current() const;
    void Rebuild();
    void UpdateButtons();
    // Replaces an entry with the edited one, propagating a change of name.
    void Replace(CEventRecord& target, const CEventRecord& edited);

    CDeviceMap& devices_;
    QTreeWidget* tree_ = nullptr;
};

// Output pulses fired by events and time-out entries (dialog 186).
class COutputMapDlg : public StewardDialog {
    Q_OBJECT
public:
    explicit COutputMapDlg(CDeviceMap& devices, QWidget* parent = nullptr);
    void AddOutput();
    void RemoveOutput();
    // The summary of an entry (text 1218).
    static QString Summary(const CEventRecord& entry);

private:
    void Fill();
    void OnEntrySelected();
    void OnPulseSelected();
    void ShowOutputs();
    void UpdateButtons();
    CEventRecord* EntryOf(QTreeWidgetItem* item) const;

    CDeviceMap& devices_;
    QTreeWidget* events_ = nullptr;
    QTreeWidget* pulses_ = nullptr;
    CEventRecord* current_ = nullptr;
};

}  // namespace steward
