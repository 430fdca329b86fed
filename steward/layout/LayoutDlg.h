#pragma once
// The recorder's screen layout (dialog template 135): grid size, hot spot, second monitor and
// the camera of each cell, with the grid drawn in a preview where a click picks the cell.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <functional>

#include "common/ui/HelpDialog.h"
#include "steward/layout/LayoutCells.h"

namespace vg::config {
class CDeviceMap;
class CDeviceRecord;
struct MainSettings;
}  // namespace vg::config

namespace steward {

class CameraSnapshots;
class CLayoutPreview;

class CLayoutDlg : public HelpDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 135;
    // monitors: the number of screens; -1 asks Qt.
    CLayoutDlg(const LayoutValues& values, const vg::config::CDeviceMap& devices, CameraSnapshots* snapshots,
               int monitors = -1, QWidget* parent = nullptr);

    // The values as edited; taken by the caller after OK.
    const LayoutValues& Values() const { return values_; }
    CLayoutPreview* Preview() const { return preview_; }
    void accept() override;

    // Button 1068: the camera properties of the selected cell's camera (camera index from 0),
    // opened over this dialog; the button stays disabled while no such dialog is given.
    using CameraProperties = std::function<void(vg::config::CDeviceRecord& device, int camera, QWidget* parent)>;
    void SetCameraProperties(CameraProperties properties);

private:
    int Mode() const;
    int CellCount() const;
    void ApplyRules();
    void ApplyGrid();
    void OnWidthChanged();
    void OnModeChanged();
    void OnHotSpotWidthChanged();
    void OnCellClicked(int cell);
    void FillCameraList();
    void OnCameraChosen(int index);
    void OnCameraProperties();

    const vg::config::CDeviceMap& devices_;
    LayoutValues values_;
    int hotIndex_ = 0;
    bool filling_ = false;
    CLayoutPreview* preview_;
    QComboBox* width_;
    QRadioButton* mode_[3];
    QComboBox* hotWidth_;
    QCheckBox* dual_;
    QComboBox* camera_;
    QPushButton* properties_;
    CameraProperties cameraProperties_;
};

// Runs the dialog on the main settings' layout and, on OK, stores the edited layout back;
// button 1068 opens properties for the selected cell's camera. True on OK.
bool RunLayoutDialog(vg::config::MainSettings& settings, const vg::config::CDeviceMap& devices,
                     const std::string& programFolder, QWidget* parent,
                     CLayoutDlg::CameraProperties properties = {});

}  // namespace steward
