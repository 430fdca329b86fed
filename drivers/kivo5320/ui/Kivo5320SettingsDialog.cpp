/*
 * Binds the older cameras' settings dialog to OldCameraSettings, which does all the device
 * traffic. ReadDevice fills values_ and copies it to opened_ and written_. ShowValues puts values_
 * into the controls and records in shown_ what they actually display. TakeValues copies back only
 * the controls that differ from shown_. WriteDevice posts values_ when they differ from written_,
 * and RestoreOpened returns values_ to what was read.
 */
#include "drivers/kivo5320/ui/Kivo5320SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSlider>
#include <algorithm>

#include "drivers/framework/ui/DriverUi.h"

namespace vg::kivo5320 {

drvui::SettingsDialogSetup OldCameraDialogSetup(bool is5300) {
    drvui::SettingsDialogSetup setup;
    setup.infoTextId = is5300 ? 57376 : 57377;
    setup.infoControlId = is5300 ? 1028 : 1026;
    setup.previewControlId = is5300 ? 1027 : 1021;
    return setup;
}

Kivo5320SettingsDialog::Kivo5320SettingsDialog(bool is5300, drvui::SettingsDialogSetup setup, QWidget* parent)
    : DeviceSettingsDialog(std::move(setup), parent),
      is5300_(is5300),
      device_(is5300, Setup().address, Setup().user, Setup().password) {
    bandwidth_ = new QComboBox(this);
    AddRow(1011, bandwidth_);
    compression_ = new QComboBox(this);
    AddRow(1013, compression_);
    whiteBalance_ = new QComboBox(this);
    AddRow(1014, whiteBalance_);
    // Without is5300, rotation_ stays null and every later use checks for that, leaving the read
    // rotation as it is.
    if (is5300_) {
        rotation_ = new QComboBox(this);
        AddRow(1018, rotation_);
    }
    colour_ = new QSlider(Qt::Horizontal, this);
    AddRow(1017, colour_);
    brightness_ = new QSlider(Qt::Horizontal, this);
    AddRow(1016, brightness_);
    overlay_ = new QCheckBox(this);
    // The checkbox gets its id as its object name and a row of its own, instead of going through
    // AddRow like the other controls.
    overlay_->setObjectName("1022");
    Settings()->addRow(overlay_);
}

void Kivo5320SettingsDialog::FillControls() {
    // Item counts must match the tables OldCameraSettings writes by index: 4 compressions, 5 white
    // balances on the 5300 and 5 + 3 = 8 on the 5320, 2 rotations and 10 bandwidths. The sliders
    // cover the 0..15 of colour and brightness.
    colour_->setRange(0, 15);
    brightness_->setRange(0, 15);
    for (unsigned id = 57354; id <= 57357; ++id) compression_->addItem(drvui::Text(id));
    for (unsigned id = 57358; id <= 57362; ++id) whiteBalance_->addItem(drvui::Text(id));
    if (is5300_) {
        for (unsigned id = 57363; id <= 57364; ++id) rotation_->addItem(drvui::Text(id));
        for (unsigned id = 57365; id <= 57374; ++id) bandwidth_->addItem(drvui::Text(id));
    } else {
        for (unsigned id = 57374; id <= 57376; ++id) whiteBalance_->addItem(drvui::Text(id));
        for (unsigned id = 57363; id <= 57372; ++id) bandwidth_->addItem(drvui::Text(id));
    }
}

void Kivo5320SettingsDialog::ReadDevice() {
    // A camera whose files cannot be read shows the initial values and is sent nothing.
    read_ = device_.Read(&values_);
    // Equal snapshots make a later WriteDevice post nothing until a value changes, and give
    // RestoreOpened what was read.
    opened_ = written_ = values_;
}

void Kivo5320SettingsDialog::WriteDevice() { device_.Write(values_, &written_); }

void Kivo5320SettingsDialog::ShowValues() {
    bandwidth_->setCurrentIndex(values_.bandwidth);
    compression_->setCurrentIndex(values_.compression);
    whiteBalance_->setCurrentIndex(values_.whiteBalance);
    if (rotation_) rotation_->setCurrentIndex(values_.rotation);
    colour_->setValue(values_.colour);
    brightness_->setValue(values_.brightness);
    overlay_->setChecked(values_.overlay != 0);
    // Recorded after the controls are set, so it holds the clamped view: a colour of 20 reads back
    // as 15, and TakeValues then sees no change on that slider.
    shown_ = ControlValues();
}

OldCameraValues Kivo5320SettingsDialog::ControlValues() const {
    OldCameraValues v;
    v.bandwidth = bandwidth_->currentIndex();
    v.compression = compression_->currentIndex();
    v.whiteBalance = whiteBalance_->currentIndex();
    v.rotation = rotation_ ? rotation_->currentIndex() : 0;
    v.colour = colour_->value();
    v.brightness = brightness_->value();
    v.overlay = overlay_->isChecked() ? 1 : 0;
    return v;
}

void Kivo5320SettingsDialog::TakeValues() {
    // Only what the user changed is taken: a device value the controls cannot show (a colour of
    // 20, a rotation of 270) is not rewritten by an OK without a change.
    const OldCameraValues now = ControlValues();
    // Changes are compared control by control; a combo with no item selected reports -1, which is
    // stored as 0.
    auto take = [](int shown, int current, int* value) {
        if (current != shown) *value = std::max(0, current);
    };
    take(shown_.bandwidth, now.bandwidth, &values_.bandwidth);
    take(shown_.compression, now.compression, &values_.compression);
    take(shown_.whiteBalance, now.whiteBalance, &values_.whiteBalance);
    if (rotation_) take(shown_.rotation, now.rotation, &values_.rotation);
    take(shown_.colour, now.colour, &values_.colour);
    take(shown_.brightness, now.brightness, &values_.brightness);
    take(shown_.overlay, now.overlay, &values_.overlay);
    // A further call without user edits then takes nothing.
    shown_ = now;
}

// written_ is not reset, so the next WriteDevice posts only if opened_ differs from what written_
// last recorded.
void Kivo5320SettingsDialog::RestoreOpened() { values_ = opened_; }

}  // namespace vg::kivo5320
