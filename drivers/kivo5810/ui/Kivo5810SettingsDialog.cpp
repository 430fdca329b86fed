/*
 * One camera channel's image settings dialog: it builds four controls, and its overrides of the
 * DeviceSettingsDialog hooks move values between the device (through VideoServerSettings), three
 * copies of the values, and the controls. values_ holds the current edit, opened_ what was read at
 * opening, and written_ what the device was last given, so WriteDevice sends only changed fields
 * and RestoreOpened goes back to the opened values. RunVideoServerConfig checks the device login,
 * runs the dialog modally and, on acceptance, stores the channel's live size flag.
 */
#include "drivers/kivo5810/ui/Kivo5810SettingsDialog.h"

#include "common/ui/ModalDialogs.h"
#include "drivers/framework/DriverCore.h"
#include "drivers/framework/ui/ConfigDevice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSlider>

#include "drivers/framework/ui/DriverUi.h"

namespace vg::kivo5810 {

// device_ is built after the base, so Setup() already returns the moved setup; only its address,
// password and channel reach the device, not the user.
Kivo5810SettingsDialog::Kivo5810SettingsDialog(drvui::SettingsDialogSetup setup, QWidget* parent)
    : DeviceSettingsDialog(std::move(setup), parent), device_(Setup().address, Setup().password, Setup().channel) {
    colour_ = new QComboBox(this);
    AddRow(1010, colour_);
    bandwidth_ = new QComboBox(this);
    AddRow(1011, bandwidth_);
    compression_ = new QSlider(Qt::Horizontal, this);
    AddRow(1026, compression_);
    overlay_ = new QCheckBox(this);
    // Unlike the other three controls, the check box goes straight into the Settings() layout as a
    // row without a label, named by its id.
    overlay_->setObjectName("1022");
    Settings()->addRow(overlay_);
}

void Kivo5810SettingsDialog::FillControls() {
    compression_->setRange(0, 100);
    colour_->addItem(drvui::Text(57359));
    colour_->addItem(drvui::Text(57360));
    // These ten texts match the ten bandwidth table entries, so the combo index is the same index
    // VideoServerSettings reads and writes.
    for (unsigned id = 57361; id <= 57370; ++id) bandwidth_->addItem(drvui::Text(id));
}

void Kivo5810SettingsDialog::ReadDevice() {
    values_ = device_.Read();
    // All three copies are equal after reading, so a write right after opening sends nothing.
    opened_ = written_ = values_;
    // Every opening sets the overlay's layout, so the date and clock look the same on every camera.
    device_.SetOverlayLayout();
}

void Kivo5810SettingsDialog::WriteDevice() { device_.Write(values_, &written_); }

void Kivo5810SettingsDialog::ShowValues() {
    // When the device was not read, bandwidth is -1, which leaves the combo with no selection.
    colour_->setCurrentIndex(values_.colour);
    bandwidth_->setCurrentIndex(values_.bandwidth);
    compression_->setValue(values_.compression);
    overlay_->setChecked(values_.overlay != 0);
}

void Kivo5810SettingsDialog::TakeValues() {
    // Only colour is clamped at 0; a bandwidth of -1 stays -1 and still equals written_, so it is
    // not sent.
    values_.colour = colour_->currentIndex() < 0 ? 0 : colour_->currentIndex();
    values_.bandwidth = bandwidth_->currentIndex();
    values_.compression = compression_->value();
    values_.overlay = overlay_->isChecked() ? 1 : 0;
}

void Kivo5810SettingsDialog::RestoreOpened() { values_ = opened_; }

void RunVideoServerConfig(drv::DriverCore& core, const char* address, const char* user, const char* password,
                          int channel, int* sizeFlags, int* changed) {
    // Only a result of 2 goes on; *changed is set before the dialog runs, so it stays 1 even if
    // the dialog is cancelled.
    if (vg::drvui::CheckDeviceLogin(core, address, user, password, 57348, 57371) != 2) return;
    if (changed) *changed = 1;

    vg::drvui::SettingsDialogSetup setup;
    setup.address = address;
    setup.user = user ? user : "";
    setup.password = password ? password : "";
    setup.channel = channel;
    setup.grabber = core.Traits().grabber;
    setup.infoTextId = 57374;
    Kivo5810SettingsDialog dialog(setup);
    // A nonzero flag shows as choice 0 and the reverse mapping is used below; channel is 1-based,
    // so channel 1 uses sizeFlags[0].
    dialog.SetSizeChoice(sizeFlags[channel - 1] != 0 ? 0 : 1);
    dialog.Initialise();
    if (vg::ui::RunModal(dialog) != QDialog::Accepted) return;
    const int flag = dialog.SizeChoice() == 0 ? 1 : 0;
    sizeFlags[channel - 1] = flag;
    vg::drvui::StoreLiveSizeFlag(core, core.Key(address, channel), flag);
}

}  // namespace vg::kivo5810
