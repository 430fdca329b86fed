#pragma once
// The common body of the drivers' camera settings dialogs (template 129): the model's own
// settings above, then the image size choice (radio group 1019/1020), the test image (button
// 1015, preview frame, information text), the device clock button (1023), OK and Cancel.
//
// Every device exchange runs off the window thread (RunOffWindowThread); OK and Cancel are
// ignored while one runs. OK writes what changed; Cancel writes back the values read when the
// dialog opened (undoing what a test image wrote).
#include <QDialog>
#include <string>

#include "common/ui/HelpDialog.h"
#include "drivers/framework/PvInternetMjpeg.h"

class QFormLayout;
class QLabel;
class QRadioButton;

namespace vg::drvui {

class PreviewFrame;

struct SettingsDialogSetup {
    std::string address, user, password;
    int channel = 1;
    drv::GrabberProfile grabber;  // the model's grabber, for the test image
    unsigned infoTextId = 0;      // "%d x %d ... %d KB" of the test image
    int infoControlId = 1027;
    int previewControlId = 1021;
};

class DeviceSettingsDialog : public HelpDialog {
public:
    static constexpr int kTemplateId = 129;

    explicit DeviceSettingsDialog(SettingsDialogSetup setup, QWidget* parent = nullptr);
    ~DeviceSettingsDialog() override;

    // 0 the smaller size, 1 the larger; -1 until set.
    void SetSizeChoice(int choice);
    int SizeChoice() const { return sizeChoice_; }

    // The dialog's opening: the model's controls are filled, the device read (off the window
    // thread) and the values shown. Call once before exec().
    void Initialise();

    void accept() override;
    void reject() override;

protected:
    // Device side, run off the window thread.
    virtual void ReadDevice() = 0;
    virtual void WriteDevice() = 0;
    // Window side.
    virtual void FillControls() = 0;  // combo box items, slider ranges
    virtual void ShowValues() = 0;    // values -> controls
    virtual void TakeValues() = 0;    // controls -> values
    virtual void RestoreOpened() = 0; // values := as read when the dialog opened

    // Where the model puts its own controls (label, control).
    QFormLayout* Settings() { return settings_; }
    const SettingsDialogSetup& Setup() const { return setup_; }
    // Adds a labelled control named by its id to the settings form.
    void AddRow(int controlId, QWidget* control);
    // True while a device exchange runs (OK and Cancel wait for it).
    bool Busy() const { return busy_; }

private:
    void OnTestImage();
    void OnSetClock();
    void TakeSizeChoice();
    void RunDeviceWork(const std::function<void()>& work);

    SettingsDialogSetup setup_;
    int sizeChoice_ = -1;
    bool busy_ = false;
    QFormLayout* settings_ = nullptr;
    QRadioButton* smaller_ = nullptr;
    QRadioButton* larger_ = nullptr;
    PreviewFrame* preview_ = nullptr;
    QLabel* info_ = nullptr;
};

// Replaces each "%d" of text in turn by the next number.
QString FormatNumbers(const QString& text, std::initializer_list<long long> numbers);

}  // namespace vg::drvui
