#pragma once
// A configured device's settings (dialog template 129): model, address and ports, identifier,
// password, label, pan/tilt/zoom ports, audio and immersive view. It identifies the device,
// changes the password stored in the device, gives a new device its address, and on OK checks
// the device (identification and one picture per camera) before the record changes. Everything
// that talks to the device runs on a worker thread.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <string>

#include "common/ui/HelpDialog.h"
#include "steward/device/AddressAssigner.h"
#include "steward/device/BackgroundTask.h"
#include "steward/wizard/DeviceProbe.h"

namespace vg::config {
class CDeviceDriver;
class CDeviceDriverList;
class CDeviceMap;
class CDeviceRecord;
}  // namespace vg::config

namespace steward {

class CIpAddressEdit;

class CDeviceSettingsDlg : public HelpDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 129;
    CDeviceSettingsDlg(vg::config::CDeviceRecord& record, const vg::config::CDeviceMap& devices,
                       const vg::config::CDeviceDriverList& drivers, const std::string& programFolder,
                       QWidget* parent = nullptr);

    ~CDeviceSettingsDlg() override;

    void accept() override;
    void reject() override;
    bool Busy() const { return task_.Busy(); }

    // The address dialog's command settings and ping (tests give a stand-in program and ping).
    NeighbourSettings neighbour;
    AddressAssigner::PingFn ping;
    // The change-password dialog on the current password: true with the new one on OK. By
    // default the password change dialog (template 143) in plain mode.
    std::function<bool(const std::string& current, std::string* newPassword)> askNewPassword;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    const vg::config::CDeviceDriver* SelectedDriver() const;
    std::string AddressText() const;  // "host:ftp:http" of the controls
    CDeviceSetupInfo SetupInfo() const;  // address, ports, password and identifier of the controls
    // The label and the password to store: as read while the field still shows them.
    std::string LabelText() const;
    std::string PasswordText() const;
    void SetBusy(bool busy);
    void OnTypeChanged();
    void OnStandardPort();
    void OnIdentifierChanged();
    void OnIdentify();
    void OnPtzPorts();
    void OnChangePassword();
    void OnAssignAddress();
    void Store();

    vg::config::CDeviceRecord& record_;
    const vg::config::CDeviceMap& devices_;
    const vg::config::CDeviceDriverList& drivers_;
    std::string programFolder_;
    BackgroundTask task_;
    PtzAssignment ports_;  // port types, heads, bus addresses and camera labels
    // The device's password as the device has it: as read, or as last sent by a change.
    std::string heldPassword_;
    bool identifierValid_ = false;

    QComboBox* type_;
    QPushButton* identify_;
    QLineEdit* label_;
    QPushButton* ptz_;
    QLineEdit* identifier_;
    QLineEdit* password_;
    QPushButton* assign_;
    QLineEdit* httpPort_;
    QPushButton* changePassword_;
    QLineEdit* ftpPort_;
    CIpAddressEdit* address_;
    QCheckBox* standardHttp_;
    QCheckBox* standardFtp_;
    QCheckBox* audio_;
    QLineEdit* prebuffer_;
    QCheckBox* ipix_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

class CStewardDocument;

// Runs the dialog on a device of the document (the command settings from its profile); true
// on OK, when the record holds the new values.
bool RunDeviceSettingsDialog(vg::config::CDeviceRecord& record, CStewardDocument& document, QWidget* parent);

}  // namespace steward
