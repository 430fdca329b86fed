#pragma once
// The pan/tilt/zoom port assignment (template 133): the driver type of each serial port of a
// device and, per camera, whether it has a head, its port and its bus address. The setup wizard
// and the device settings dialog run it on their working copy and take it back on OK.
#include "common/config/DeviceDriver.h"
#include "common/ui/HelpDialog.h"
#include "steward/wizard/DeviceProbe.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace steward {

inline constexpr int kPtzAssignTemplate = 133;

class CPtzAssignDlg : public HelpDialog {
    Q_OBJECT
public:
    // driver may be null (no types offered); cameras: the device's camera count (at most 10).
    CPtzAssignDlg(const std::string& deviceLabel, const vg::config::CDeviceDriver* driver, int cameras,
                  const PtzAssignment& values, QWidget* parent = nullptr);
    // The values after OK.
    const PtzAssignment& Values() const { return values_; }

    // Apply (1361): false when the label was refused.
    bool OnApply();

protected:
    void accept() override;

private:
    void RefreshRows();
    void RefreshRow(int i);
    void ApplyPortRules();
    void OnSelectRow();
    void RefreshPortControls();
    void UpdateHeadEnabled();
    void OnTypeChanged(int port);
    bool FirstHasType() const;
    bool SecondHasType() const;
    int SelectedRow() const;

    PtzAssignment values_;
    int cameras_;
    int typeCount_ = 0;
    int ports_ = 0;
    QTreeWidget* list_;
    QLineEdit* label_;
    QComboBox* head_;
    QComboBox* port_;
    QLineEdit* address_;
    QPushButton* apply_;
    QCheckBox* enabled_;
    QComboBox* type1_;
    QComboBox* type2_;
};

}  // namespace steward
