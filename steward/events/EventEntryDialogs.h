#pragma once
// The dialogs that edit one entry of a device's event list: an input event, a device-side event
// (with the list of events the device offers), an output pulse, a time-out entry, and the
// receiver values of the recorder's event intake.
#include <string>

#include "steward/device/BackgroundTask.h"
#include "steward/events/DriverCaps.h"
#include "steward/events/EventNames.h"
#include "steward/options/DialogKit.h"

class QLineEdit;
class QComboBox;
class QCheckBox;
class QSpinBox;
class QListWidget;
class QRadioButton;

namespace steward {

// Checks the entry name on OK (empty: 145, taken: 220; an alarm event name holding ";" or "=":
// 5008); the dialog stays open on a refusal.
class EventNameDialog : public StewardDialog {
    Q_OBJECT
public:
    EventNameDialog(int templateId, CDeviceMap& devices, bool editing, const std::string& name, QWidget* parent);
    std::string name;

protected:
    // alarmName: the name is what a device reports and the recorder's receivers match, carried in
    // a key=value event description that has no room for ";" and "=".
    bool CheckName(bool alarmName = false);
    CDeviceMap& devices_;
    bool editing_;
    std::string original_;
    QLineEdit* nameEdit_ = nullptr;
};

// Input event (dialog 146).
class CEventDlg : public EventNameDialog {
    Q_OBJECT
public:
    CEventDlg(CDeviceMap& devices, const CDeviceRecord& device, bool editing, const CEventRecord& record,
              QWidget* parent = nullptr);
    void accept() override;
    CEventRecord record;  // name, input, transition, flags on OK
};

// Device-side event name and flags (dialog 188).
class CEventDescDlg : public EventNameDialog {
    Q_OBJECT
public:
    CEventDescDlg(CDeviceMap& devices, bool editing, const CEventRecord& record, QWidget* parent = nullptr);
    void accept() override;
    CEventRecord record;
};

// Output pulse (dialog 503). OpensOk() is false when the device has no outputs (message 267
// shown): the caller does not run it.
class CEventInputDlg : public EventNameDialog {
    Q_OBJECT
public:
    CEventInputDlg(CDeviceMap& devices, const CDeviceRecord& device, bool editing, const CEventRecord& record,
                   QWidget* parent = nullptr);
    bool OpensOk() const { return opensOk_; }
    void accept() override;
    void reject() override;
    CEventRecord record;
    // Milliseconds of a pulse of `length` in unit 0 (tenths) or 1 (seconds).
    static int PulseMs(int length, int unit);

private:
    bool CheckLength();
    void Test();
    const CDeviceRecord& device_;
    bool opensOk_ = true;
    QSpinBox* length_ = nullptr;
    QRadioButton* tenths_ = nullptr;
    QRadioButton* seconds_ = nullptr;
    QComboBox* output_ = nullptr;
    // The test pulse runs inside the driver: the dialog waits for it before it goes, so the
    // device record and the driver it calls stay in place until the call has returned.
    BackgroundTask pulse_;
};

// Time-out entry under an event (dialog 148).
class CUniqueNameDlg : public EventNameDialog {
    Q_OBJECT
public:
    CUniqueNameDlg(CDeviceMap& devices, const std::string& parentName, bool editing, const CEventRecord& record,
                   QWidget* parent = nullptr);
    void accept() override;
    CEventRecord record;
};

// The recorder's receiver values.
struct ReceiverValues {
    int AlertPort = 1234, FtpPort = 21, SMTPPort = 25, PollingFrequency = 10;
    bool operator==(const ReceiverValues&) const = default;
};

// Receiver ports and polling frequency (dialog 167). Ports must lie in 1..65535 (message 61670)
// and the polling frequency be at least 1 (message 61671): a port of 0 or a frequency of 0 would
// leave the recorder without a receiver or polling in a tight loop.
class CReceiverPortsDlg : public StewardDialog {
    Q_OBJECT
public:
    CReceiverPortsDlg(const ReceiverValues& values, QWidget* parent = nullptr);
    void accept() override;
    ReceiverValues values;
};
constexpr unsigned kMsgPortRange = 61670;
constexpr unsigned kMsgPollingFrequency = 61671;

// Device-side events of one device (dialog 187): edits the device's event list directly.
class CEventListDlg : public StewardDialog {
    Q_OBJECT
public:
    CEventListDlg(CDeviceMap& devices, CDeviceRecord& device, QWidget* parent = nullptr);
    // Runs CEventDescDlg for the offered event in row `row` of 2237 / the defined one of 2236.
    void AddOffered(int row);
    void EditDefined(int row);
    void RemoveDefined(int row);

private:
    void Refill();
    CDeviceMap& devices_;
    CDeviceRecord& device_;
    QListWidget* offered_ = nullptr;
    QListWidget* defined_ = nullptr;
    std::vector<std::string> offeredTexts_;
};

}  // namespace steward
