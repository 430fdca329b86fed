#pragma once
// Settings of the older cameras (Kivo5320SettingsDialog; with is5300 the Kivo5300 variant):
// bandwidth limit (1011), compression (1013), white balance (1014), rotation (1018, 5300 only),
// colour (slider 1017), brightness (slider 1016), date and clock overlay (1022).
#include "drivers/framework/ui/DeviceSettingsDialog.h"
#include "drivers/kivo5320/ui/OldCameraSettings.h"

class QCheckBox;
class QComboBox;
class QSlider;

namespace vg::kivo5320 {

class Kivo5320SettingsDialog : public drvui::DeviceSettingsDialog {
public:
    Kivo5320SettingsDialog(bool is5300, drvui::SettingsDialogSetup setup, QWidget* parent = nullptr);

protected:
    void ReadDevice() override;
    void WriteDevice() override;
    void FillControls() override;
    void ShowValues() override;
    void TakeValues() override;
    void RestoreOpened() override;

private:
    // What the controls show now.
    OldCameraValues ControlValues() const;

    bool is5300_;
    OldCameraSettings device_;
    bool read_ = false;
    OldCameraValues values_, opened_, written_;
    // What the controls showed for values_: a device value outside a control's range shows as the
    // nearest one and stays as it is unless that control is changed.
    OldCameraValues shown_;
    QComboBox* bandwidth_ = nullptr;
    QComboBox* compression_ = nullptr;
    QComboBox* whiteBalance_ = nullptr;
    QComboBox* rotation_ = nullptr;
    QSlider* colour_ = nullptr;
    QSlider* brightness_ = nullptr;
    QCheckBox* overlay_ = nullptr;
};

// The setup of the dialog for a model (information text and preview control ids).
drvui::SettingsDialogSetup OldCameraDialogSetup(bool is5300);

}  // namespace vg::kivo5320
