#pragma once
// The outputs a camera pulses: the manual outputs (its output buttons in the recorder) and the
// motion outputs, chosen from the output pulses of every device. Changes go straight into the
// device record, as the camera's other lists do.
#include <QDialog>

#include "common/config/DeviceRecord.h"
#include "common/ui/HelpDialog.h"

class QListWidget;
class QTreeWidget;
class QLabel;
class QPushButton;

namespace steward {

class COutputSelectDlg : public HelpDialog {
    Q_OBJECT
public:
    enum {
        IDD = 184,
        IDC_ACTIONS = 1199,
        IDC_MANUAL = 1200,
        IDC_MOTION = 1201,
        IDC_ADD_MANUAL = 1202,
        IDC_REMOVE_MANUAL = 1203,
        IDC_ADD_MOTION = 1204,
        IDC_REMOVE_MOTION = 1205,
        IDC_MANUAL_UP = 1206,
        IDC_MANUAL_DOWN = 1207,
        IDC_DESCRIPTION = 1218,
    };
    COutputSelectDlg(vg::config::CDeviceRecord& record, const vg::config::CDeviceMap& devices, int camera,
                     QWidget* parent = nullptr);

private:
    const vg::config::CEventRecord* SelectedAction() const;
    void Add(std::vector<std::string>& list);
    void Remove(std::vector<std::string>& list, QListWidget* box);
    void MoveManual(int delta);
    void Refill();

    vg::config::CDeviceRecord& record_;
    const vg::config::CDeviceMap& devices_;
    int camera_;
    QTreeWidget* tree_;
    QListWidget* manual_;
    QListWidget* motion_;
    QLabel* description_;
    QPushButton* removeManual_;
    QPushButton* removeMotion_;
};

}  // namespace steward
