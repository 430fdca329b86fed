#pragma once
// Gives a new device its IP address (dialog template 150): the device is named by its adapter
// address (the identifier), and the dialog makes it take the address typed in edit 1278.
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "common/ui/HelpDialog.h"
#include "steward/device/AddressAssigner.h"
#include "steward/device/BackgroundTask.h"

namespace steward {

class CArpAssignDlg : public HelpDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 150;
    CArpAssignDlg(const std::string& address, const std::string& identifier, AddressAssigner assigner,
                  QWidget* parent = nullptr);

    // OK: checks the identifier (message 180) and the address (184), then on a worker thread
    // pings the address; when something answers there, message 181 asks whether to cancel (Yes
    // ends the dialog as cancelled and nothing is changed); otherwise the neighbour entry is made,
    // the address pinged and the entry removed, and the dialog ends with OK, or shows 182.
    ~CArpAssignDlg() override;

    void accept() override;
    // Cancel is refused while the work runs (it is bounded by the ping time-out and the
    // command's deadline).
    void reject() override;
    bool Busy() const { return task_.Busy(); }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void SetBusy(bool busy);
    void OnProbed(PingResult result);
    void OnAssigned(unsigned message);

    AddressAssigner assigner_;
    BackgroundTask task_;
    std::string address_;
    HardwareAddress mac_{};
    QLineEdit* address_edit_;
    QLineEdit* identifier_edit_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace steward
