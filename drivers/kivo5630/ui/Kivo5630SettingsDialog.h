#pragma once
// Settings of Kivo5630: bandwidth limit (1011), compression (1013), white balance (1014),
// brightness (slider 1016), colour (slider 1017), date and clock overlay (1022), information
// text 1026, preview 1021.
#include "drivers/framework/ui/DeviceSettingsDialog.h"
#include "drivers/kivo5630/ui/CameraSettings.h"

class QCheckBox;
class QComboBox;
class QSlider;

namespace vg::kivo5630 {

class Kivo5630SettingsDialog : public drvui::DeviceSettingsDialog {
public:
    explicit Kivo5630SettingsDialog(drvui::SettingsDialogSetup setup, QWidget* parent = nullptr);

protected:
    void ReadDevice() override;
    void WriteDevice() override;
    void FillControls() override;
    void ShowValues() override;
    void TakeValues() override;
    void RestoreOpened() override;

private:
    CameraSettings device_;
    CameraValues values_, opened_, written_;
    QComboBox* bandwidth_ = nullptr;
    QComboBox* compression_ = nullptr;
    QComboBox* whiteBalance_ = nullptr;
    QSlider* brightness_ = nullptr;
    QSlider* colour_ = nullptr;
    QCheckBox* overlay_ = nullptr;
};

}  // namespace vg::kivo5630
