#include "steward/ptz/PtzSettingsDlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <optional>

#include "common/config/DeviceRecord.h"
#include "common/ui/KeyHold.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "platform/Utf8Text.h"
#include "steward/core/DialogButtons.h"
#include "steward/camera/LiveView.h"
#include "steward/core/DialogSupport.h"
#include "steward/options/DialogKit.h"
#include "steward/ptz/BusyDlg.h"
#include "steward/ptz/PatrolDlg.h"
#include "steward/ptz/PresetNameDlg.h"
#include "steward/ptz/PresetOnEventDlg.h"

namespace steward {

// ---- Position indicator ------------------------------------------------------------------------

CPtzPosIndicator::CPtzPosIndicator(CPtzSettingsDlg& dlg, int index, QWidget* parent)
    : QWidget(parent), dlg_(dlg), index_(index) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int CPtzPosIndicator::ValueAt(int index, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    if (index == 0) return x * 360 / w - 180;
    if (index == 1) return 180 - y * 360 / h;
    return x * 999 / w;
}

void CPtzPosIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width(), h = height();
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setPen(Qt::black);
    const QColor marker(255, 127, 127);
    if (index_ == 0) {
        p.drawLine(5, h / 2, w - 6, h / 2);
        for (int k = 0; k <= 4; ++k) p.drawLine(5 + k * (w - 11) / 4, h / 2 - 4, 5 + k * (w - 11) / 4, h / 2 + 4);
        p.fillRect(QRect((dlg_.Pan() + 180) * w / 360 - 1, h / 2 - 6, 3, 13), marker);
    } else if (index_ == 1) {
        p.drawLine(w / 2, 5, w / 2, h - 6);
        for (int k = 0; k <= 4; ++k) p.drawLine(w / 2 - 4, 5 + k * (h - 11) / 4, w / 2 + 4, 5 + k * (h - 11) / 4);
        p.fillRect(QRect(w / 2 - 6, (180 - dlg_.Tilt()) * h / 360 - 1, 13, 3), marker);
    } else {
        p.drawLine(0, h - 1, w, 0);
        p.fillRect(QRect((w - 2) * dlg_.Zoom() / 999, 0, 3, h), marker);
    }
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(0, 0, 0, h - 1);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(w - 1, 0, w - 1, h - 1);
    p.drawLine(0, h - 1, w - 1, h - 1);
}

void CPtzPosIndicator::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !isEnabled()) return;
    dlg_.SetValue(index_, ValueAt(index_, int(e->position().x()), int(e->position().y()), width(), height()));
}

// ---- Dialog ------------------------------------------------------------------------------------

const std::array<CPtzSettingsDlg::Direction, 11>& CPtzSettingsDlg::Directions() {
    static const std::array<Direction, 11> table{{{1122, 130, 8, -10, 10, 0, false},
                                                  {1123, 134, 1, 0, 10, 0, false},
                                                  {1124, 131, 9, 10, 10, 0, false},
                                                  {1125, 137, 3, -10, 0, 0, false},
                                                  {1126, 140, 7, 0, 0, 0, true},
                                                  {1127, 135, 4, 10, 0, 0, false},
                                                  {1128, 133, 10, -10, -10, 0, false},
                                                  {1130, 136, 2, 0, -10, 0, false},
                                                  {1131, 132, 11, 10, -10, 0, false},
                                                  {1132, 138, 6, 0, 0, 100, false},
                                                  {1133, 139, 5, 0, 0, -100, false}}};
    return table;
}

std::array<int, 3> CPtzSettingsDlg::Moved(const Direction& d, int pan, int tilt, int zoom) {
    if (d.home) pan = tilt = zoom = 0;
    return {Clamp(pan + d.dpan, -180, 180), Clamp(tilt + d.dtilt, -180, 180), Clamp(zoom + d.dzoom, 0, 999)};
}

QString CPtzSettingsDlg::IconText(int icon) { return Text(900000u + unsigned(icon), "?"); }

std::string CPtzSettingsDlg::SlotLabel(int i) {
    if (i < 0 || i >= kSlots) return {};
    return std::string(1, char('A' + i / 5)) + char('1' + i % 5) + ". ";
}

std::string CPtzSettingsDlg::FillerName() {
    std::string name = ToStd(Text(265, "(not used)"));
    if (vg::Utf8Length(name) >= 12) {
        name = std::string(vg::Utf8Prefix(name, 10));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        name += "..";
    }
    return name;
}

bool CPtzSettingsDlg::IsUnusedName(const std::string& name) {
    // A name written on Windows is in Windows-1252; the texts it is compared with are UTF-8.
    const std::string shown = vg::SettingsTextToUtf8(name);
    return shown == ToStd(Text(105, "(empty)")) || shown == FillerName();
}

CPtzSettingsDlg::CPtzSettingsDlg(vg::config::CDeviceRecord& record, int camera, QWidget* parent)
    : HelpDialog(kTemplate, parent), record_(record), camera_(camera), working_(ToStd(Text(105, "(empty)"))),
      saved_(working_), emptyName_(ToStd(Text(105, "(empty)"))) {
    setObjectName(QString::number(kTemplate));
    const auto& cam = record_.cameras[size_t(camera_)];
    setWindowTitle(Format(233, CameraCaption(record_.GetLabel(), cam.Label), "Pan/Tilt/Zoom Settings %s"));
    LoadData();

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* livePlace = MakeControl<QWidget>(this, 1121);
    livePlace->setFixedSize(360, 288);
    live_ = new CLiveView(livePlace);
    live_->setObjectName("2235");
    live_->setGeometry(0, 0, 360, 288);
    left->addWidget(livePlace);
    auto* panPlace = MakeControl<QWidget>(this, 1138);
    panPlace->setFixedSize(200, 24);
    indicators_[0] = new CPtzPosIndicator(*this, 0, panPlace);
    indicators_[0]->setObjectName("5424");
    indicators_[0]->setGeometry(0, 0, 200, 24);
    left->addWidget(panPlace);
    auto* noPosition = MakeControl<QLabel>(this, 1143, Caption(kTemplate, 1143, "The device does not report its position."));
    left->addWidget(noPosition);
    layout->addLayout(left);

    auto* middle = new QVBoxLayout;
    auto* pad = new QGridLayout;
    const int cells[11][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 2}};
    for (size_t k = 0; k < Directions().size(); ++k) {
        const Direction d = Directions()[k];
        auto* b = MakeControl<QPushButton>(this, d.id, IconText(d.icon));
        b->setFixedSize(36, 30);
        connect(b, &QPushButton::clicked, this, [this, d] { OnDirection(d); });
        pad->addWidget(b, cells[k][0], cells[k][1]);
    }
    middle->addLayout(pad);
    auto* ptPlace = new QHBoxLayout;
    auto* tiltPlace = MakeControl<QWidget>(this, 1139);
    tiltPlace->setFixedSize(24, 120);
    indicators_[1] = new CPtzPosIndicator(*this, 1, tiltPlace);
    indicators_[1]->setObjectName("5425");
    indicators_[1]->setGeometry(0, 0, 24, 120);
    auto* zoomPlace = MakeControl<QWidget>(this, 1140);
    zoomPlace->setFixedSize(100, 24);
    indicators_[2] = new CPtzPosIndicator(*this, 2, zoomPlace);
    indicators_[2]->setObjectName("5426");
    indicators_[2]->setGeometry(0, 0, 100, 24);
    ptPlace->addWidget(tiltPlace);
    ptPlace->addWidget(zoomPlace);
    middle->addLayout(ptPlace);
    for (int i = 0; i < 3; ++i) {
        static const int ids[3] = {1221, 1223, 1222};
        static const char* texts[3] = {"None", "Patrol", "Preset on event"};
        option_[i] = MakeControl<QRadioButton>(this, ids[i], Caption(kTemplate, ids[i], texts[i]));
        middle->addWidget(option_[i]);
    }
    const int opt = working_.option;
    option_[opt == 1 ? 1 : opt == 2 ? 2 : 0]->setChecked(true);
    middle->addStretch();
    layout->addLayout(middle);

    auto* right = new QVBoxLayout;
    list_ = MakeControl<QListWidget>(this, 1129);
    list_->setMinimumWidth(180);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { GoToPreset(); });
    right->addWidget(list_);
    auto button = [&](int id, const char* text, std::function<void()> f) {
        auto* b = MakeControl<QPushButton>(this, id, Caption(kTemplate, id, text));
        connect(b, &QPushButton::clicked, this, std::move(f));
        return b;
    };
    auto* row1 = new QHBoxLayout;
    row1->addWidget(button(1141, "Go To", [this] { GoToPreset(); }));
    row1->addWidget(button(1144, "Store", [this] { StorePreset(); }));
    row1->addWidget(button(1142, "Rename...", [this] { RenamePreset(); }));
    auto* row2 = new QHBoxLayout;
    row2->addWidget(button(1147, "Clear", [this] { ClearPreset(); }));
    row2->addWidget(button(1134, "Up", [this] { MoveSlot(-1); }));
    row2->addWidget(button(1135, "Down", [this] { MoveSlot(1); }));
    vg::ui::Control<QPushButton>(*this, 1134)->setText(IconText(134));
    vg::ui::Control<QPushButton>(*this, 1135)->setText(IconText(136));
    right->addLayout(row1);
    right->addLayout(row2);
    right->addWidget(button(1146, "Patrol...", [this] {
        CPatrolDlg dlg(working_, this);
        vg::ui::RunModal(dlg);
    }));
    right->addWidget(button(1145, "Preset on Event...", [this] {
        if (!devices_) return;
        CPresetOnEventDlg dlg(working_, *devices_, this);
        vg::ui::RunModal(dlg);
    }));
    deviceBox_ = MakeControl<QCheckBox>(this, 1237, Caption(kTemplate, 1237, "Use the device's own presets"));
    // A head that cannot take absolute positions can only go to the device's own presets.
    const bool absolutePtz = record_.IsAbsolutePtz(camera_) != 0;
    if (!absolutePtz) devicePresets_ = true;
    deviceBox_->setChecked(devicePresets_);
    deviceBox_->setEnabled(absolutePtz && record_.driver && record_.driver->Exports() &&
                           record_.driver->Exports()->QueryPresetPositions);
    connect(deviceBox_, &QCheckBox::clicked, this, [this](bool checked) { OnDevicePresets(checked); });
    right->addWidget(deviceBox_);
    right->addWidget(OkCancelButtons(this, kTemplate));
    layout->addLayout(right);
    // A held key moves the head once (the pad, Go To), as a held mouse button does.
    vg::ui::OneActionPerHeldKey::InstallIn(this);

    if (record_.HasPtzPosition()) noPosition->clear();
    else absolute_ = true;
    if (!record_.QueryPtzMoveAdvanced())
        for (int id : {1122, 1124, 1128, 1131}) vg::ui::Control<QPushButton>(*this, id)->setEnabled(false);

    // Until the device's first answers are in, a small window says so.
    busy_ = new CBusyDlg(this);
    FillUp();
    FillList(0);
    EnableForDevicePresets(devicePresets_);
    live_->SetCamera(&record_, camera_, CLiveImageThread::kClickToMove);
    live_->Start();
    // The configured pan/tilt driver goes to the device first; it may restart the device, so it
    // runs on the command worker, never on the window thread.
    const int driverSent = live_->CommandWorker().Done() + 1;
    live_->PostSetDriver();
    // Home.
    if (absolute_) {
        pan_ = tilt_ = zoom_ = 0;
        Send(true);
    } else {
        live_->PostRelative(7);
    }
    // The device's presets replace the list on the poll thread; it gets its own copy, whose
    // patrol is pruned to the names the device has.
    std::optional<vg::config::CPtzPresetList> replace;
    if (!absolutePtz) replace = working_;
    poll_ = std::thread(
        [this, replace = std::move(replace), driverSent, commands = &live_->CommandWorker()]() mutable {
            PollThread(std::move(replace), *commands, driverSent);
        });
}

CPtzSettingsDlg::~CPtzSettingsDlg() {
    StopPolling();
    live_->Stop();
    // A device question still under way reads the device record: it ends before we go.
    if (!background_.empty()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        for (const auto& work : background_) work.wait();
        QApplication::restoreOverrideCursor();
    }
}

void CPtzSettingsDlg::InBackground(std::function<int()> work, std::function<void(int)> done) {
    std::erase_if(background_, [](const std::shared_future<void>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    background_.push_back(RunInBackground(this, std::move(work), std::move(done)));
}

void CPtzSettingsDlg::WithDevicePosition(std::function<void(const std::array<int, 3>*)> then) {
    if (absolute_) {
        then(nullptr);
        return;
    }
    auto position = std::make_shared<std::array<int, 3>>();
    PositionRead started;
    {
        std::lock_guard<std::mutex> lock(mu_);
        started = StartPositionRead();
    }
    auto read = [this, started, position] { return ReadPosition(started, *position); };
    InBackground(std::move(read), [this, position, started, then = std::move(then)](int ok) {
        if (closed_) return;
        if (ok) {  // a failed read leaves the position as it was
            std::lock_guard<std::mutex> lock(mu_);
            ApplyPositionRead(started, *position);
        }
        RedrawIndicators();
        then(ok ? position.get() : nullptr);
    });
}

CPtzSettingsDlg::PositionRead CPtzSettingsDlg::StartPositionRead() {
    return {++readsStarted_, live_->CommandWorker().Posted()};
}

bool CPtzSettingsDlg::ReadPosition(const PositionRead& read, std::array<int, 3>& position) const {
    while (!live_->CommandWorker().WaitDone(read.commandsBefore, 200)) {
        std::lock_guard<std::mutex> lock(mu_);
        if (stop_) return false;
    }
    auto& [p, t, z] = position;
    return record_.GetPtzPosition(camera_, p, t, z);
}

bool CPtzSettingsDlg::ApplyPositionRead(const PositionRead& read, const std::array<int, 3>& position) {
    if (read.ticket <= staleUpTo_) return false;
    staleUpTo_ = read.ticket;
    pan_ = position[0];
    tilt_ = position[1];
    zoom_ = position[2];
    return true;
}

void CPtzSettingsDlg::MarkPositionSet() { staleUpTo_ = readsStarted_; }

void CPtzSettingsDlg::LoadData() {
    const auto& list = record_.cameras[size_t(camera_)].presets;
    working_.presets = list.presets;
    working_.patrol = list.patrol;
    working_.option = list.option;
    devicePresets_ = false;
    for (const auto& p : working_.presets) devicePresets_ = devicePresets_ || p.deviceDefined;
}

int CPtzSettingsDlg::Pan() const {
    std::lock_guard<std::mutex> lock(mu_);
    return pan_;
}
int CPtzSettingsDlg::Tilt() const {
    std::lock_guard<std::mutex> lock(mu_);
    return tilt_;
}
int CPtzSettingsDlg::Zoom() const {
    std::lock_guard<std::mutex> lock(mu_);
    return zoom_;
}

void CPtzSettingsDlg::RedrawIndicators() {
    for (auto* i : indicators_) i->update();
}

void CPtzSettingsDlg::SetValue(int index, int value) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        clicked_[size_t(index)] = value;  // a later click on the same indicator replaces it
    }
    // The other two values are where the camera is now.
    WithDevicePosition([this, index](const std::array<int, 3>*) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            const std::optional<int> value = std::exchange(clicked_[size_t(index)], std::nullopt);
            if (!value) return;  // sent by an earlier read, or overtaken by a button or Go To
            MarkPositionSet();
            if (index == 0) pan_ = *value;
            else if (index == 1) tilt_ = *value;
            else zoom_ = *value;
        }
        RedrawIndicators();
        Send(true);
    });
}

void CPtzSettingsDlg::Send(bool fromUser) {
    // The post happens under the lock that marks the reads begun so far as stale: a read that
    // begins after it waits for this command, so no read sees the camera before it moved.
    std::lock_guard<std::mutex> lock(mu_);
    if (fromUser) {
        sendPending_ = true;
        sendTime_ = record_.clock();
        MarkPositionSet();
    }
    if (devicePreset_.empty()) live_->PostAbsolute(pan_, tilt_, zoom_);
    else live_->PostPreset(devicePreset_);
}

void CPtzSettingsDlg::OnDirection(const Direction& d) {
    if (!absolute_) {
        live_->PostRelative(d.code);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        MarkPositionSet();
        clicked_ = {};
        const auto [p, t, z] = Moved(d, pan_, tilt_, zoom_);
        pan_ = p;
        tilt_ = t;
        zoom_ = z;
    }
    RedrawIndicators();
    Send(true);
}

void CPtzSettingsDlg::PollThread(std::optional<vg::config::CPtzPresetList> devicePresets,
                                 const CPtzCommandThread& commands, int driverSent) {
    // The head type goes to the device first and may restart it: asked before that, the device
    // would answer for the old head, or not at all.
    while (!commands.WaitDone(driverSent, 200)) {
        std::lock_guard<std::mutex> lock(mu_);
        if (stop_) return;
    }
    // First pass: the position the device reports and, for a device that cannot take absolute
    // positions, its own presets. Device calls stay off the window thread.
    std::optional<std::array<int, 3>> position;
    PositionRead first;
    {
        std::lock_guard<std::mutex> lock(mu_);
        first = StartPositionRead();
    }
    if (record_.HasPtzPosition()) {
        std::array<int, 3> read{};
        if (ReadPosition(first, read)) position = read;
    }
    if (devicePresets && !record_.QueryPresetPositions(camera_ + 1, *devicePresets)) {
        // The list loaded stays in the box; the device is asked again next time.
        std::fprintf(stderr, "Steward: %s did not list its presets\n", record_.GetAddress().c_str());
        devicePresets.reset();
    }
    if (position) {
        std::lock_guard<std::mutex> lock(mu_);
        ApplyPositionRead(first, *position);
    }
    QMetaObject::invokeMethod(
        this,
        [this, devicePresets] {
            if (devicePresets) {
                devicePresets_ = true;
                deviceBox_->setChecked(true);
                working_.presets = devicePresets->presets;
                working_.patrol = devicePresets->patrol;
                FillUp();
                FillList(0);
                EnableForDevicePresets(true);
            }
            RedrawIndicators();
            if (busy_) busy_->close();
            ready_ = true;
        },
        Qt::QueuedConnection);

    std::unique_lock<std::mutex> lock(mu_);
    while (!stopCv_.wait_for(lock, std::chrono::milliseconds(2000), [&] { return stop_; })) {
        if (!absolute_) {
            const PositionRead started = StartPositionRead();
            lock.unlock();
            std::array<int, 3> read{};
            const bool got = ReadPosition(started, read);
            lock.lock();
            if (got) ApplyPositionRead(started, read);
            QMetaObject::invokeMethod(this, [this] { RedrawIndicators(); }, Qt::QueuedConnection);
        } else if (sendPending_ && record_.clock() - sendTime_ >= 2) {
            // The device record drops a command within a second of the last: the last position
            // gets a second chance.
            pan_ = Clamp(pan_, -180, 180);
            tilt_ = Clamp(tilt_, -180, 180);
            zoom_ = Clamp(zoom_, 0, 999);
            sendPending_ = false;
            const int p = pan_, t = tilt_, z = zoom_;
            lock.unlock();
            QMetaObject::invokeMethod(
                this,
                [this, p, t, z] {
                    RedrawIndicators();
                    if (devicePreset_.empty()) live_->PostAbsolute(p, t, z);
                    else live_->PostPreset(devicePreset_);
                },
                Qt::QueuedConnection);
            lock.lock();
        }
    }
}

void CPtzSettingsDlg::StopPolling() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
    }
    stopCv_.notify_all();
    if (poll_.joinable()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        poll_.join();  // its device calls have time-outs: joined, never abandoned
        QApplication::restoreOverrideCursor();
    }
}

void CPtzSettingsDlg::FillUp() {
    const std::string filler = FillerName();
    while (working_.GetCount() < kSlots) working_.presets.emplace_back(filler, 0, 0, 0, false);
}

void CPtzSettingsDlg::FillList(int selection) {
    list_->clear();
    for (int i = 0; i < working_.GetCount(); ++i) list_->addItem(ToQ(SlotLabel(i) + working_.GetAt(i).name));
    if (list_->count() == 0) return;
    if (selection < 0) selection = 0;
    if (selection >= list_->count()) selection = list_->count() - 1;
    list_->setCurrentRow(selection);
}

int CPtzSettingsDlg::Selected() const { return list_->currentRow(); }

void CPtzSettingsDlg::GoToPreset() {
    const int i = Selected();
    if (i < 0 || i >= working_.GetCount() || IsUnusedName(working_.GetAt(i).name)) return;
    const auto& preset = working_.GetAt(i);
    if (!devicePresets_) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            MarkPositionSet();
            clicked_ = {};
            pan_ = preset.pan;
            tilt_ = preset.tilt;
            zoom_ = preset.zoom;
        }
        devicePreset_.clear();
        RedrawIndicators();
    } else {
        devicePreset_ = preset.name;
    }
    Send(true);
}

void CPtzSettingsDlg::StorePreset() {
    const int i = Selected();
    if (i < 0 || i >= working_.GetCount()) return;
    const std::string old = working_.GetAt(i).name;
    std::string name = old;
    if (IsUnusedName(name)) {
        for (;;) {
            CPresetNameDlg dlg(this);
            dlg.name = old;  // each time the slot's own name, as renaming does
            if (dlg.Exec() != QDialog::Accepted) return;
            name = dlg.name;
            if (IsUnusedName(name)) vg::ShowNameMessage(vg::SettingsTextToUtf8(name), 288);
            else if (NameShownByAnotherSlot(name, i)) vg::ShowNameMessage(vg::SettingsTextToUtf8(name), 287);
            else break;
        }
    }
    if (vg::ShowMessageId(235, vg::MessageButtons::YesNo, vg::SettingsTextToUtf8(name)) != vg::MessageAnswer::Yes) return;
    // The slot is stored at once, where the dialog last saw the camera: an OK that comes before
    // the device answers keeps it.
    auto take = [this](vg::config::CPtzPreset& slot) {
        std::lock_guard<std::mutex> lock(mu_);
        slot.pan = pan_;
        slot.tilt = tilt_;
        slot.zoom = zoom_;
    };
    auto& slot = working_.GetAt(i);
    slot.deviceDefined = false;
    slot.name = name;
    take(slot);
    FillList(i);
    // Then it takes where the camera is now, as the device reports it, unless it has moved on.
    // The read began at the store, so it is the slot's position even when the user has moved
    // the camera since.
    WithDevicePosition([this, i, name](const std::array<int, 3>* read) {
        if (!read || i >= working_.GetCount() || working_.GetAt(i).name != name) return;
        auto& stored = working_.GetAt(i);
        stored.pan = (*read)[0];
        stored.tilt = (*read)[1];
        stored.zoom = (*read)[2];
    });
}

void CPtzSettingsDlg::RenamePreset() {
    const int i = Selected();
    if (i < 0 || i >= working_.GetCount()) return;
    const std::string old = working_.GetAt(i).name;
    if (IsUnusedName(old)) {
        vg::ShowNameMessage(SlotLabel(i), 289);
        return;
    }
    for (;;) {
        CPresetNameDlg dlg(this);
        dlg.name = old;
        if (dlg.Exec() != QDialog::Accepted) return;
        if (IsUnusedName(dlg.name)) vg::ShowNameMessage(vg::SettingsTextToUtf8(dlg.name), 288);
        else if (dlg.name == old || (!NameShownByAnotherSlot(dlg.name, i) && working_.RenamePreset(old, dlg.name))) break;
        else vg::ShowNameMessage(vg::SettingsTextToUtf8(dlg.name), 287);
    }
    FillList(i);
}

bool CPtzSettingsDlg::NameShownByAnotherSlot(const std::string& name, int slot) const {
    for (int k = 0; k < working_.GetCount(); ++k)
        if (k != slot && vg::SameSettingsName(working_.GetAt(k).name, name)) return true;
    return false;
}

void CPtzSettingsDlg::ClearPreset() {
    const int i = Selected();
    if (i < 0 || i >= working_.GetCount()) return;
    auto& slot = working_.GetAt(i);
    working_.GetPatrol().RemovePosition(slot.name);
    slot = vg::config::CPtzPreset(emptyName_, 0, 0, 0, false);
    FillList(i);
}

void CPtzSettingsDlg::MoveSlot(int delta) {
    const int i = Selected(), j = i + delta;
    if (i < 0 || j < 0 || j >= working_.GetCount()) return;
    working_.SwapPresets(i, j);
    FillList(j);
}

void CPtzSettingsDlg::EnableForDevicePresets(bool on) {
    for (const Direction& d : Directions()) vg::ui::Control<QPushButton>(*this, d.id)->setEnabled(!on);
    if (!on && !record_.QueryPtzMoveAdvanced())
        for (int id : {1122, 1124, 1128, 1131}) vg::ui::Control<QPushButton>(*this, id)->setEnabled(false);
    for (auto* i : indicators_) i->setEnabled(!on);
    for (int id : {1144, 1142, 1147}) vg::ui::Control<QPushButton>(*this, id)->setEnabled(!on);
}

void CPtzSettingsDlg::OnDevicePresets(bool checked) {
    SaveData();  // the dialog's data first go into the record, as on OK
    if (!checked) {
        working_.presets = saved_.presets;
        working_.patrol = saved_.patrol;
        devicePresets_ = false;
        devicePreset_.clear();
        FillUp();
        FillList(0);
        EnableForDevicePresets(false);
        return;
    }
    if (vg::ShowMessageId(295, vg::MessageButtons::OkCancel) != vg::MessageAnswer::Ok) {
        // The box goes off: the data just handed to the record come back into the dialog.
        LoadData();
        deviceBox_->setChecked(devicePresets_);
        FillList(Selected());
        EnableForDevicePresets(devicePresets_);
        return;
    }
    saved_.presets = working_.presets;
    saved_.patrol = working_.patrol;
    // The device is asked off the window thread; the box stays disabled until it answers. The
    // worker gets a copy of the working list (its patrol is pruned to the names the device has)
    // and the dialog waits for it before it goes, so the record outlives the question.
    deviceBox_->setEnabled(false);
    setCursor(Qt::WaitCursor);  // the dialog's own: it goes with the dialog if it closes first
    auto found = std::make_shared<vg::config::CPtzPresetList>(working_);
    const vg::config::CDeviceRecord* record = &record_;
    const int camera = camera_;
    InBackground(
        [record, camera, found] { return record->QueryPresetPositions(camera + 1, *found) ? 1 : 0; },
        [this, found](int ok) {
            unsetCursor();
            deviceBox_->setEnabled(true);
            if (closed_) return;  // OK or Cancel came first: the list handed back stays as it was
            if (!ok) {
                // This program's list stays in use, and the user learns why the box went off.
                deviceBox_->setChecked(false);
                vg::ShowMessageId(kNoDevicePresets, vg::MessageButtons::Error);
                return;
            }
            devicePresets_ = true;
            working_.presets = found->presets;
            working_.patrol = found->patrol;
            FillUp();
            FillList(0);
            EnableForDevicePresets(true);
        });
}

void CPtzSettingsDlg::SaveData() {
    working_.option = option_[0]->isChecked() ? 0 : option_[1]->isChecked() ? 1 : 2;
    auto& list = record_.cameras[size_t(camera_)].presets;
    list.presets = working_.presets;
    list.patrol = working_.patrol;
    list.option = working_.option;
}

void CPtzSettingsDlg::accept() {
    closed_ = true;
    StopPolling();
    live_->Stop();
    SaveData();
    HelpDialog::accept();
}

void CPtzSettingsDlg::reject() {
    closed_ = true;
    StopPolling();
    live_->Stop();
    HelpDialog::reject();
}

}  // namespace steward
