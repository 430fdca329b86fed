/*
 * Lets the user choose which output pulses a camera fires by hand and on motion. The tree lists
 * every device, and under each device the event entries whose first record is an output pulse.
 * Each item stores a device index and an event index, and SelectedAction resolves these back to a
 * record. Add, Remove and MoveManual edit the camera's OutputsManual or OutputsMotion vectors in
 * the record directly, then Refill rebuilds both list widgets from those vectors. Because of this,
 * a list row always matches a vector index.
 */
#include "steward/camera/OutputSelectDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/Utf8Text.h"
#include "steward/core/DialogSupport.h"
#include "steward/events/EventNames.h"
#include "steward/events/EventsDlg.h"

namespace steward {

namespace {

// Item data roles: the device's position in devices_.Records(), and the index in that device's
// events vector. The event index is -1 on device items.
constexpr int kDeviceRole = Qt::UserRole;
constexpr int kEventRole = Qt::UserRole + 1;

}  // namespace

COutputSelectDlg::COutputSelectDlg(vg::config::CDeviceRecord& record, const vg::config::CDeviceMap& devices,
                                   int camera, QWidget* parent)
    : HelpDialog(IDD, parent), record_(record), devices_(devices), camera_(camera) {
    setObjectName(QString::number(IDD));
    setWindowTitle(Format(244, CameraCaption(record_.GetLabel(), record_.GetLabel(camera_)),
                          "Outputs of %s"));

    tree_ = MakeControl<QTreeWidget>(this, IDC_ACTIONS);
    tree_->setHeaderHidden(true);
    // Every device with its output pulses; an item's data names the device and the event.
    int deviceIndex = 0;
    for (vg::config::CDeviceRecord* device : devices_.Records()) {
        auto* top = new QTreeWidgetItem(tree_, QStringList{ToQ(device->GetLabel())});
        top->setData(0, kDeviceRole, deviceIndex);
        top->setData(0, kEventRole, -1);
        for (size_t i = 0; i < device->events.size(); ++i) {
            const vg::config::EventEntry& entry = device->events[i];
            // The index kept is i itself, counting skipped entries. If pulses sit at entries 0 and
            // 3, their children store 0 and 3, not 0 and 1.
            if (entry.empty() || entry.front().type != kOutputPulse) continue;
            auto* child = new QTreeWidgetItem(top, QStringList{ToQ(entry.front().name)});
            child->setData(0, kDeviceRole, deviceIndex);
            child->setData(0, kEventRole, static_cast<int>(i));
        }
        ++deviceIndex;
    }
    tree_->expandAll();

    manual_ = MakeControl<QListWidget>(this, IDC_MANUAL);
    motion_ = MakeControl<QListWidget>(this, IDC_MOTION);
    description_ = MakeControl<QLabel>(this, IDC_DESCRIPTION);
    description_->setWordWrap(true);
    description_->setMinimumHeight(32);
    // Makes a captioned button for a control id and connects its click to f.
    auto button = [this](int id, const char* text, auto f) {
        auto* b = MakeControl<QPushButton>(this, id, Caption(IDD, id, text));
        connect(b, &QPushButton::clicked, this, f);
        return b;
    };
    // The camera's vectors are looked up on each click, so the handlers always edit the record as
    // it stands.
    auto* addManual = button(IDC_ADD_MANUAL, "Add >>", [this] { Add(record_.cameras[size_t(camera_)].OutputsManual); });
    removeManual_ = button(IDC_REMOVE_MANUAL, "Remove",
                           [this] { Remove(record_.cameras[size_t(camera_)].OutputsManual, manual_); });
    auto* addMotion = button(IDC_ADD_MOTION, "Add >>", [this] { Add(record_.cameras[size_t(camera_)].OutputsMotion); });
    removeMotion_ = button(IDC_REMOVE_MOTION, "Remove",
                           [this] { Remove(record_.cameras[size_t(camera_)].OutputsMotion, motion_); });
    auto* up = button(IDC_MANUAL_UP, "Up", [this] { MoveManual(-1); });
    auto* down = button(IDC_MANUAL_DOWN, "Down", [this] { MoveManual(1); });
    auto* close = MakeControl<QPushButton>(this, 1, Caption(IDD, 1, "OK"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // The description follows the tree selection. It is empty for device items and for anything
    // SelectedAction rejects.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] {
        const vg::config::CEventRecord* e = SelectedAction();
        description_->setText(e ? COutputMapDlg::Summary(*e) : QString());
    });

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(Caption(IDD, 1210, "Manual outputs (output buttons):"), this), 0, 1);
    grid->addWidget(manual_, 1, 1);
    auto* manualButtons = new QVBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(addManual), static_cast<QWidget*>(removeManual_),
                       static_cast<QWidget*>(up), static_cast<QWidget*>(down)})
        manualButtons->addWidget(w);
    manualButtons->addStretch();
    grid->addLayout(manualButtons, 1, 0);
    grid->addWidget(new QLabel(Caption(IDD, 1211, "Motion outputs:"), this), 2, 1);
    grid->addWidget(motion_, 3, 1);
    auto* motionButtons = new QVBoxLayout;
    motionButtons->addWidget(addMotion);
    motionButtons->addWidget(removeMotion_);
    motionButtons->addStretch();
    grid->addLayout(motionButtons, 3, 0);

    auto* columns = new QHBoxLayout;
    columns->addWidget(tree_, 1);
    columns->addLayout(grid, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(description_, 1);
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(bottom);
    resize(560, 360);
    // Refill sets the lists and the enabled state of the Remove buttons from the record before the
    // dialog is shown.
    Refill();
}

const vg::config::CEventRecord* COutputSelectDlg::SelectedAction() const {
    const QTreeWidgetItem* item = tree_->currentItem();
    if (!item) return nullptr;
    const int d = item->data(0, kDeviceRole).toInt(), e = item->data(0, kEventRole).toInt();
    const auto records = devices_.Records();
    // A device item (event -1) or an index beyond the current records yields null. Bounds are
    // checked again because the record vectors are read live, not taken from the tree.
    if (e < 0 || d < 0 || d >= static_cast<int>(records.size())) return nullptr;
    const auto& events = records[size_t(d)]->events;
    if (e >= static_cast<int>(events.size()) || events[size_t(e)].empty()) return nullptr;
    // The returned pointer points into the device's events vector and holds only until that vector
    // changes.
    return &events[size_t(e)].front();
}

void COutputSelectDlg::Add(std::vector<std::string>& list) {
    const vg::config::CEventRecord* e = SelectedAction();
    // The type is checked again here, so only an output pulse can be added, whichever item is
    // selected.
    if (!e || e->type != kOutputPulse) return;
    // A name already present, as vg::SameSettingsName compares names, is not added a second time.
    if (std::none_of(list.begin(), list.end(), [&](const std::string& n) { return vg::SameSettingsName(n, e->name); }))
        list.push_back(e->name);
    Refill();
}

void COutputSelectDlg::Remove(std::vector<std::string>& list, QListWidget* box) {
    const int row = box->currentRow();
    // The row is taken as the vector index, which holds because Refill adds items in vector order.
    if (row < 0 || row >= static_cast<int>(list.size())) return;
    list.erase(list.begin() + row);
    Refill();
}

void COutputSelectDlg::MoveManual(int delta) {
    auto& list = record_.cameras[size_t(camera_)].OutputsManual;
    const int row = manual_->currentRow(), to = row + delta;
    // A move past either end does nothing. With three entries, row 2 and delta +1 gives to = 3,
    // which is rejected.
    if (row < 0 || to < 0 || to >= static_cast<int>(list.size())) return;
    std::swap(list[size_t(row)], list[size_t(to)]);
    Refill();
    // Refill clears the list and its current row, so the moved entry is selected again at its new
    // place.
    manual_->setCurrentRow(to);
}

void COutputSelectDlg::Refill() {
    const auto& cam = record_.cameras[size_t(camera_)];
    manual_->clear();
    for (const std::string& n : cam.OutputsManual) manual_->addItem(ToQ(n));
    motion_->clear();
    for (const std::string& n : cam.OutputsMotion) motion_->addItem(ToQ(n));
    // Remove is enabled only while its list has entries, so it never acts on an empty vector.
    removeManual_->setEnabled(manual_->count() > 0);
    removeMotion_->setEnabled(motion_->count() > 0);
}

}  // namespace steward
