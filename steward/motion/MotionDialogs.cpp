/*
 * Builds the two motion dialogs for one camera of a device record. The grid dialog places a 352 x
 * 288 CGridWindow next to buttons that call its all-on, all-off and automatic actions, and it
 * loads the camera's grid and picture only after the controls exist. It copies the grid into the
 * record only in accept. The sensitivity dialog writes each slider move straight into the record
 * and the live view, and it remembers the values it found at opening so reject can put them back.
 * The live view is stopped in both closing paths and again in the destructor.
 */
#include "steward/motion/MotionDialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/config/DeviceRecord.h"
#include "steward/core/DialogButtons.h"
#include "steward/camera/LiveView.h"
#include "steward/core/DialogSupport.h"
#include "steward/motion/GridWindow.h"
#include "steward/motion/LevelBar.h"

namespace steward {

CMotionGridDlg::CMotionGridDlg(vg::config::CDeviceRecord& record, int camera, const std::string& programFolder,
                               QWidget* parent)
    : HelpDialog(kTemplate, parent), record_(record), camera_(camera) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(Caption(kTemplate, 0, "Motion Grid"));
    auto* layout = new QHBoxLayout(this);
    auto* place = MakeControl<QWidget>(this, 1358);
    place->setFixedSize(352, 288);
    grid_ = new CGridWindow(place);
    grid_->setObjectName("2202");
    grid_->setGeometry(0, 0, 352, 288);
    layout->addWidget(place);
    auto* side = new QVBoxLayout;
    auto* lines = MakeControl<QCheckBox>(this, 1360, Caption(kTemplate, 1360, "Show grid lines"));
    lines->setChecked(true);
    connect(lines, &QCheckBox::toggled, this, [this](bool on) { grid_->SetShowLines(on); });
    auto* allOn = MakeControl<QPushButton>(this, 1040, Caption(kTemplate, 1040, "All On"));
    auto* allOff = MakeControl<QPushButton>(this, 1359, Caption(kTemplate, 1359, "All Off"));
    auto* automatic = MakeControl<QPushButton>(this, 1393, Caption(kTemplate, 1393, "Automatic"));
    connect(allOn, &QPushButton::clicked, this, [this] { grid_->AllOn(); });
    connect(allOff, &QPushButton::clicked, this, [this] { grid_->AllOff(); });
    // The button stays disabled until the automatic grid's done callback enables it again on the
    // window thread. Automatic itself also ignores calls while a run is going.
    connect(automatic, &QPushButton::clicked, this, [this, automatic] {
        automatic->setEnabled(false);
        grid_->Automatic([automatic] { automatic->setEnabled(true); });
    });
    side->addWidget(lines);
    side->addWidget(allOn);
    side->addWidget(allOff);
    side->addWidget(automatic);
    side->addWidget(MakeControl<QLabel>(this, 1361,
                                        Caption(kTemplate, 1361, "Left button: ignore cells.\nRight button: watch cells.")));
    side->addStretch();
    side->addWidget(OkCancelButtons(this, kTemplate));
    layout->addLayout(side);
    // The checkbox starts checked, and SetShowLines(true) keeps the window in step with it.
    grid_->Load(&record_, camera_, programFolder);
    grid_->SetShowLines(true);
}

void CMotionGridDlg::accept() {
    grid_->Store();
    HelpDialog::accept();
}

CMotionSensitivityDlg::CMotionSensitivityDlg(vg::config::CDeviceRecord& record, int camera, QWidget* parent)
    : HelpDialog(kTemplate, parent), record_(record), camera_(camera) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(Caption(kTemplate, 0, "Motion Sensitivity"));
    auto& settings = record_.cameras[size_t(camera_)];
    noiseAtOpen_ = settings.NoiseSensitivity;
    motionAtOpen_ = settings.MotionSensitivity;
    auto* layout = new QGridLayout(this);
    auto* livePlace = MakeControl<QWidget>(this, 1032);
    livePlace->setFixedSize(352, 288);
    live_ = new CLiveView(livePlace);
    live_->setObjectName("2201");
    live_->setGeometry(0, 0, 352, 288);
    auto* barPlace = MakeControl<QWidget>(this, 1033);
    barPlace->setFixedSize(352, 16);
    bar_ = new CLevelBar(barPlace);
    bar_->setObjectName("2200");
    bar_->setGeometry(0, 0, 352, 16);
    bar_->SetThreshold(settings.MotionSensitivity);
    auto* noise = MakeControl<QSlider>(this, 1122, Qt::Horizontal);
    noise->setRange(0, 256);
    noise->setValue(settings.NoiseSensitivity);
    auto* motion = MakeControl<QSlider>(this, 1222, Qt::Horizontal);
    motion->setRange(0, CLevelBar::kScale);
    motion->setValue(settings.MotionSensitivity);
    // The sliders got their values before these handlers were connected, so opening the dialog
    // writes nothing to the record. Noise moves also reach the running live worker.
    connect(noise, &QSlider::valueChanged, this, [this](int v) {
        record_.cameras[size_t(camera_)].NoiseSensitivity = v;
        live_->ImageWorker().SetNoise(v);
    });
    connect(motion, &QSlider::valueChanged, this, [this](int v) {
        record_.cameras[size_t(camera_)].MotionSensitivity = v;
        bar_->SetThreshold(v);
        bar_->update();
    });
    layout->addWidget(livePlace, 0, 0, 1, 2);
    layout->addWidget(barPlace, 1, 0, 1, 2);
    layout->addWidget(MakeControl<QLabel>(this, 1123, Caption(kTemplate, 1123, "Noise threshold:")), 2, 0);
    layout->addWidget(noise, 2, 1);
    layout->addWidget(MakeControl<QLabel>(this, 1223, Caption(kTemplate, 1223, "Motion threshold:")), 3, 0);
    layout->addWidget(motion, 3, 1);
    layout->addWidget(OkCancelButtons(this, kTemplate), 4, 0, 1, 2);
    live_->SetCamera(&record_, camera_, CLiveImageThread::kMotion);
    live_->SetLevelBar(bar_);
    live_->Start();
}

// Stops the live view even when the dialog is destroyed without accept or reject.
CMotionSensitivityDlg::~CMotionSensitivityDlg() { live_->Stop(); }

void CMotionSensitivityDlg::accept() {
    live_->Stop();
    HelpDialog::accept();
}

void CMotionSensitivityDlg::reject() {
    live_->Stop();
    // Restores the values read in the constructor, which undoes every slider move.
    auto& settings = record_.cameras[size_t(camera_)];
    settings.NoiseSensitivity = noiseAtOpen_;
    settings.MotionSensitivity = motionAtOpen_;
    HelpDialog::reject();
}

}  // namespace steward
