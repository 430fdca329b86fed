/*
 * Builds the shared camera settings dialog and runs its device exchanges. The constructor lays out
 * the model's form, the size radio buttons, the clock and test buttons, the preview and OK/Cancel,
 * naming each widget by its control id so ApplyCaptions and tests can find it. Subclasses supply
 * the read, write, fill, show, take and restore steps. Every device call goes through
 * RunDeviceWork, and while its busy_ flag is set the test, clock, OK and Cancel handlers return at
 * once.
 */
#include "drivers/framework/ui/DeviceSettingsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/ui/KeyHold.h"
#include "drivers/framework/ui/ConfigDevice.h"
#include "drivers/framework/ui/DriverUi.h"
#include "drivers/framework/ui/PreviewFrame.h"
#include "drivers/framework/ui/TestImage.h"

namespace vg::drvui {

// Scans left to right and resumes after the inserted digits, so each number replaces the next
// "%d": "%d x %d" with {320, 240} gives "320 x 240". Numbers beyond the placeholders are ignored,
// and placeholders beyond the numbers stay as they are.
QString FormatNumbers(const QString& text, std::initializer_list<long long> numbers) {
    QString out = text;
    int from = 0;
    for (long long n : numbers) {
        const int at = out.indexOf("%d", from);
        if (at < 0) break;
        const QString digits = QString::number(n);
        out.replace(at, 2, digits);
        from = at + static_cast<int>(digits.size());
    }
    return out;
}

DeviceSettingsDialog::DeviceSettingsDialog(SettingsDialogSetup setup, QWidget* parent)
    : HelpDialog(kTemplateId, parent), setup_(std::move(setup)) {
    // The dialog's object name is its template id, "129", which tests match when the dialog opens.
    setObjectName(QString::number(kTemplateId));
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    settings_ = new QFormLayout;
    left->addLayout(settings_);

    auto* sizes = new QGroupBox(this);
    auto* sizeRows = new QVBoxLayout(sizes);
    smaller_ = new QRadioButton(sizes);
    smaller_->setObjectName("1019");
    larger_ = new QRadioButton(sizes);
    larger_->setObjectName("1020");
    sizeRows->addWidget(smaller_);
    sizeRows->addWidget(larger_);
    left->addWidget(sizes);

    auto* clock = new QPushButton(this);
    clock->setObjectName("1023");
    // With autoDefault off, Enter does not press this button just because it has focus.
    clock->setAutoDefault(false);
    left->addWidget(clock);
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    preview_ = new PreviewFrame(this);
    // The preview and info ids come from the setup: 1021 and 1027 unless a model changes them.
    preview_->setObjectName(QString::number(setup_.previewControlId));
    preview_->setMinimumSize(264, 216);
    right->addWidget(preview_, 1);
    // info_ is named by a bare id, not "label<id>", so ApplyCaptions leaves its text alone;
    // OnTestImage fills it.
    info_ = new QLabel(this);
    info_->setObjectName(QString::number(setup_.infoControlId));
    right->addWidget(info_);
    auto* test = new QPushButton(this);
    test->setObjectName("1015");
    test->setAutoDefault(false);
    right->addWidget(test);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName("1");
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName("2");
    right->addWidget(buttons);
    top->addLayout(left);
    top->addLayout(right, 1);

    connect(test, &QPushButton::clicked, this, [this] { OnTestImage(); });
    connect(clock, &QPushButton::clicked, this, [this] { OnSetClock(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &DeviceSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DeviceSettingsDialog::reject);
    // A held key asks the device once (a test picture, the clock), as a held mouse button does.
    vg::ui::OneActionPerHeldKey::InstallIn(this);
}

DeviceSettingsDialog::~DeviceSettingsDialog() = default;

void DeviceSettingsDialog::AddRow(int controlId, QWidget* control) {
    control->setObjectName(QString::number(controlId));
    auto* label = new QLabel(this);
    // The label gets "label<id>" so ApplyCaptions gives it the caption of controlId, while the
    // control keeps the bare id.
    label->setObjectName("label" + QString::number(controlId));
    settings_->addRow(label, control);
}

void DeviceSettingsDialog::SetSizeChoice(int choice) {
    sizeChoice_ = choice;
    smaller_->setChecked(choice == 0);
    larger_->setChecked(choice == 1);
}

void DeviceSettingsDialog::TakeSizeChoice() {
    // When neither button is checked, the previous choice, possibly -1, is kept.
    if (smaller_->isChecked()) sizeChoice_ = 0;
    if (larger_->isChecked()) sizeChoice_ = 1;
}

void DeviceSettingsDialog::RunDeviceWork(const std::function<void()>& work) {
    // busy_ stays set for the whole exchange, so the handlers below refuse to start another while
    // user input is held back.
    busy_ = true;
    RunOffWindowThread(work);
    busy_ = false;
}

void DeviceSettingsDialog::Initialise() {
    // Controls are filled and captioned before the device is read, so ShowValues can select items
    // and ranges that already exist.
    FillControls();
    ApplyCaptions(this, kTemplateId);
    RunDeviceWork([this] { ReadDevice(); });
    ShowValues();
}

void DeviceSettingsDialog::OnTestImage() {
    if (busy_) return;
    TakeValues();
    TakeSizeChoice();
    preview_->Clear();
    // The smaller size maps to flag 1; the larger size, or an unset -1, maps to flag 0.
    const int sizeFlag = sizeChoice_ == 0 ? 1 : 0;
    TestImage image;
    TestImageResult result = TestImageResult::NoImage;
    RunDeviceWork([&] {
        // The values taken from the controls are written to the device first, so the picture
        // reflects them. Cancel later writes the opened values back.
        WriteDevice();
        result = FetchTestImage(setup_.grabber, setup_.address, setup_.password, setup_.channel, sizeFlag, &image);
    });
    if (result == TestImageResult::NoImage) {
        ShowDriverMessage(57345);
        return;
    }
    if (result == TestImageResult::Undecodable) {
        ShowDriverMessage(57346);
        return;
    }
    preview_->SetPicture(reinterpret_cast<const unsigned char*>(image.bgr.data()), image.width, image.height);
    // The third number is the JPEG size in whole KB, rounded down: a 5000-byte picture shows 4.
    info_->setText(FormatNumbers(Text(setup_.infoTextId),
                                 {image.width, image.height, static_cast<long long>(image.jpeg.size() / 1024)}));
    ShowValues();
}

void DeviceSettingsDialog::OnSetClock() {
    if (busy_) return;
    RunDeviceWork([this] { PostDeviceClock(setup_.address, setup_.user, setup_.password); });
}

void DeviceSettingsDialog::accept() {
    if (busy_) return;
    TakeValues();
    TakeSizeChoice();
    RunDeviceWork([this] { WriteDevice(); });
    // The base accept runs only after WriteDevice has returned, so the dialog closes with the
    // device already written.
    QDialog::accept();
}

void DeviceSettingsDialog::reject() {
    if (busy_) return;
    RestoreOpened();
    // Restoring before writing sends the values read at opening, undoing anything a test image
    // wrote.
    RunDeviceWork([this] { WriteDevice(); });
    QDialog::reject();
}

}  // namespace vg::drvui
