#pragma once
// The motion grid dialog (template 142) and the motion sensitivity dialog (template 149) of one
// camera. The grid reaches the device record only on OK; the sensitivity values while the
// sliders move, and Cancel puts the values of the opening back.
#include <QCheckBox>
#include <QSlider>
#include <string>

#include "common/ui/HelpDialog.h"

namespace vg::config {
class CDeviceRecord;
}

namespace steward {

class CGridWindow;
class CLevelBar;
class CLiveView;

class CMotionGridDlg : public HelpDialog {
public:
    static constexpr int kTemplate = 142;
    CMotionGridDlg(vg::config::CDeviceRecord& record, int camera, const std::string& programFolder,
                   QWidget* parent = nullptr);
    CGridWindow& Grid() { return *grid_; }
    void accept() override;

private:
    vg::config::CDeviceRecord& record_;
    int camera_;
    CGridWindow* grid_ = nullptr;
};

class CMotionSensitivityDlg : public HelpDialog {
public:
    static constexpr int kTemplate = 149;
    CMotionSensitivityDlg(vg::config::CDeviceRecord& record, int camera, QWidget* parent = nullptr);
    ~CMotionSensitivityDlg() override;
    CLiveView& Live() { return *live_; }
    CLevelBar& Bar() { return *bar_; }
    void accept() override;
    void reject() override;

private:
    vg::config::CDeviceRecord& record_;
    int camera_;
    int noiseAtOpen_ = 0, motionAtOpen_ = 0;
    CLevelBar* bar_ = nullptr;
    CLiveView* live_ = nullptr;
};

}  // namespace steward
