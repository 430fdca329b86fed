/*
 * Qt settings dialog for the camera that binds six controls to CameraValues and leaves all device
 * traffic to CameraSettings. values_ holds what the controls show or return, opened_ holds what
 * was read on open, and written_ holds what the device last received. WriteDevice therefore sends
 * only changes, and RestoreOpened followed by a write sends the opened values back.
 */
#include "drivers/kivo5630/ui/Kivo5630SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSlider>

#include "drivers/framework/ui/DriverUi.h"

namespace vg::kivo5630 {

// Each control is registered under its numeric id; the overlay check box gets its id as its object
// name and is added without a label.
Kivo5630SettingsDialog::Kivo5630SettingsDialog(drvui::SettingsDialogSetup setup, QWidget* parent)
    : DeviceSettingsDialog(std::move(setup), parent), device_(Setup().address, Setup().password) {
    bandwidth_ = new QComboBox(this);
    AddRow(1011, bandwidth_);
    compression_ = new QComboBox(this);
    AddRow(1013, compression_);
    whiteBalance_ = new QComboBox(this);
    AddRow(1014, whiteBalance_);
    brightness_ = new QSlider(Qt::Horizontal, this);
    AddRow(1016, brightness_);
    colour_ = new QSlider(Qt::Horizontal, this);
    AddRow(1017, colour_);
    overlay_ = new QCheckBox(this);
    overlay_->setObjectName("1022");
    Settings()->addRow(overlay_);
}

// The slider ranges match the 0..15 fields of CameraValues. The item counts (10, 5 and 8) must
// match the bandwidth, compression and white-balance tables, because the row index is what gets
// stored.
void Kivo5630SettingsDialog::FillControls() {
    brightness_->setRange(0, 15);
    colour_->setRange(0, 15);
    for (unsigned id = 57367; id <= 57376; ++id) bandwidth_->addItem(drvui::Text(id));
    for (unsigned id = 57354; id <= 57358; ++id) compression_->addItem(drvui::Text(id));
    for (unsigned id = 57359; id <= 57366; ++id) whiteBalance_->addItem(drvui::Text(id));
}

void Kivo5630SettingsDialog::ReadDevice() {
    values_ = device_.Read();
    // Both baselines start equal to the read values, so a dialog closed without changes sends
    // nothing through Write.
    opened_ = written_ = values_;
    // The overlay layout is written on every read, whether or not the user changes anything.
    device_.SetOverlayLayout();
}

void Kivo5630SettingsDialog::WriteDevice() { device_.Write(values_, &written_); }

void Kivo5630SettingsDialog::ShowValues() {
    bandwidth_->setCurrentIndex(values_.bandwidth);
    compression_->setCurrentIndex(values_.compression);
    whiteBalance_->setCurrentIndex(values_.whiteBalance);
    brightness_->setValue(values_.brightness);
    colour_->setValue(values_.colour);
    overlay_->setChecked(values_.overlay != 0);
}

void Kivo5630SettingsDialog::TakeValues() {
    // Bandwidth can stay -1 when no row is chosen, but compression and white balance are clamped
    // to 0 so the stored index is always a table row.
    values_.bandwidth = bandwidth_->currentIndex();
    values_.compression = std::max(0, compression_->currentIndex());
    values_.whiteBalance = std::max(0, whiteBalance_->currentIndex());
    values_.brightness = brightness_->value();
    values_.colour = colour_->value();
    values_.overlay = overlay_->isChecked() ? 1 : 0;
}

void Kivo5630SettingsDialog::RestoreOpened() { values_ = opened_; }

}  // namespace vg::kivo5630
