#pragma once
// Settings of one camera channel of the video servers Kivo5810/Kivo5811 and of the one-channel
// pan/tilt/zoom camera Kivo5340: colour (1010), bandwidth limit (1011), date and clock overlay
// (1022), compression (slider 1026), information text 1027, preview 1021.
#include "drivers/framework/ui/DeviceSettingsDialog.h"
#include "drivers/kivo5810/ui/VideoServerSettings.h"

namespace vg::drv {
class DriverCore;
}

class QCheckBox;
class QComboBox;
class QSlider;

namespace vg::kivo5810 {

class Kivo5810SettingsDialog : public drvui::DeviceSettingsDialog {
public:
    explicit Kivo5810SettingsDialog(drvui::SettingsDialogSetup setup, QWidget* parent = nullptr);

    const VideoServerValues& Values() const { return values_; }

protected:
    void ReadDevice() override;
    void WriteDevice() override;
    void FillControls() override;
    void ShowValues() override;
    void TakeValues() override;
    void RestoreOpened() override;

private:
    VideoServerSettings device_;
    VideoServerValues values_, opened_, written_;
    QComboBox* colour_ = nullptr;
    QComboBox* bandwidth_ = nullptr;
    QCheckBox* overlay_ = nullptr;
    QSlider* compression_ = nullptr;
};

// ConfigDevice2 of every model that uses this dialog, after the caller has checked the channel
// against its own array: the device login, the dialog, and the channel's size flag.
void RunVideoServerConfig(drv::DriverCore& core, const char* address, const char* user, const char* password,
                          int channel, int* sizeFlags, int* changed);

}  // namespace vg::kivo5810
