/*
 * Builds the layout dialog and keeps its controls, a working copy of the layout and the preview in
 * step. Each control change runs ApplyRules, which enables and resets the hot-spot choices for the
 * current width and second-monitor setting. It then runs ApplyGrid, which resizes the preview,
 * empties cells beyond the camera count and refills the camera list. The filling_ flag makes the
 * handlers ignore signals fired by this refilling. RunLayoutDialog converts settings to values,
 * runs the dialog modally and stores the values back on OK.
 */
#include "steward/layout/LayoutDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "common/config/MainSettings.h"
#include "common/ui/ModalDialogs.h"
#include "steward/device/DialogText.h"
#include "steward/layout/CameraSnapshots.h"
#include "steward/layout/LayoutPreview.h"

namespace steward {

namespace {
// Texts of the sizes 1 .. 7 in the grid and hot-spot lists.
constexpr unsigned kSizeTexts[] = {117, 118, 119, 120, 121, 236, 237};
constexpr unsigned kNoCamera = 122;
// Item roles of each camera list entry: the device record pointer and the camera index.
constexpr int kDeviceRole = Qt::UserRole;
constexpr int kCameraRole = Qt::UserRole + 1;

// Recovers the pointer FillCameraList stored under kDeviceRole. The record must still belong to
// the map the dialog lists.
vg::config::CDeviceRecord* ItemDevice(const QComboBox* box, int index) {
    return reinterpret_cast<vg::config::CDeviceRecord*>(box->itemData(index, kDeviceRole).value<quintptr>());
}

}  // namespace

CLayoutDlg::CLayoutDlg(const LayoutValues& values, const vg::config::CDeviceMap& devices, CameraSnapshots* snapshots,
                       int monitors, QWidget* parent)
    : HelpDialog(kTemplate, parent), devices_(devices), values_(values) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(Caption(kTemplate, 0));
    // Any negative count, not only -1, is replaced by Qt's screen count.
    if (monitors < 0) monitors = static_cast<int>(QGuiApplication::screens().size());

    width_ = new QComboBox(this);
    width_->setObjectName("1016");
    // Item i holds width i + 1, so every read of the width is current index plus one.
    for (int w = 1; w <= kMaxLayoutWidth; ++w) width_->addItem(Text(kSizeTexts[w - 1]), w);
    // Radio i stands for hot-spot mode i, which Mode and the opening selection rely on.
    for (int m = 0; m < 3; ++m) mode_[m] = Radio(this, kTemplate, 1018 + m);
    hotWidth_ = new QComboBox(this);
    hotWidth_->setObjectName("1021");
    dual_ = Check(this, kTemplate, 1035);
    camera_ = new QComboBox(this);
    camera_->setObjectName("1023");
    camera_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    properties_ = Button(this, kTemplate, 1068);
    // The preview takes the place of the placeholder 1017.
    auto* placeholder = new QWidget(this);
    placeholder->setObjectName("1017");
    placeholder->setMinimumSize(240, 180);
    // The preview keeps a pointer to values_ and draws the working copy directly, so edits show
    // after an update() without being passed on.
    preview_ = new CLayoutPreview(&values_, snapshots, placeholder);
    auto* holder = new QVBoxLayout(placeholder);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(preview_);

    auto* grid = new QGridLayout;
    grid->addWidget(Static(this, kTemplate, 9001), 0, 0);
    grid->addWidget(width_, 0, 1);
    auto* hotBox = new QGroupBox(Caption(kTemplate, 9002), this);
    auto* hotLayout = new QVBoxLayout(hotBox);
    for (QRadioButton* r : mode_) hotLayout->addWidget(r);
    auto* hotRow = new QHBoxLayout;
    hotRow->addWidget(Static(this, kTemplate, 9003));
    hotRow->addWidget(hotWidth_);
    hotLayout->addLayout(hotRow);
    grid->addWidget(hotBox, 1, 0, 1, 2);
    grid->addWidget(dual_, 2, 0, 1, 2);
    grid->addWidget(Static(this, kTemplate, 9004), 3, 0);
    grid->addWidget(camera_, 3, 1);
    grid->addWidget(properties_, 4, 1);
    grid->setRowStretch(5, 1);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(Caption(kTemplate, 1), QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    auto* cancel = buttons->addButton(Caption(kTemplate, 2), QDialogButtonBox::RejectRole);
    cancel->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &CLayoutDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CLayoutDlg::reject);

    auto* body = new QHBoxLayout;
    body->addLayout(grid);
    body->addWidget(placeholder, 1);
    auto* top = new QVBoxLayout(this);
    top->addLayout(body);
    top->addWidget(buttons);

    // Opening: a second monitor only when there is one.
    if (monitors <= 1) {
        dual_->setEnabled(false);
        values_.dualScreen = 0;
    }
    dual_->setChecked(values_.dualScreen != 0);
    // Stored widths outside 1 to 4 are clamped so setCurrentIndex gets a valid index.
    values_.width = std::clamp(values_.width, 1, kMaxLayoutWidth);
    width_->setCurrentIndex(values_.width - 1);
    // hotIndex_ is the hot-spot list index, the width minus one. ApplyRules resets it to 0 when
    // the list is shorter.
    hotIndex_ = std::max(0, values_.hotSpotWidth - 1);
    mode_[std::clamp(values_.hotSpotMode, 0, 2)]->setChecked(true);
    preview_->SetGrid(values_.width);
    // ApplyRules comes first because it may change the checked mode and hotIndex_, which ApplyGrid
    // reads.
    ApplyRules();
    ApplyGrid();

    // Connected only after the opening values are set, so the setChecked and setCurrentIndex calls
    // above reach no handler.
    connect(width_, &QComboBox::currentIndexChanged, this, &CLayoutDlg::OnWidthChanged);
    for (QRadioButton* r : mode_)
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on) OnModeChanged();
        });
    connect(hotWidth_, &QComboBox::currentIndexChanged, this, &CLayoutDlg::OnHotSpotWidthChanged);
    // Unchecking the second monitor can move mode 2 back to mode 0, so it takes the same path as a
    // mode change.
    connect(dual_, &QCheckBox::toggled, this, [this] { OnModeChanged(); });
    // activated fires only on a user's choice, not on the setCurrentIndex in FillCameraList.
    connect(camera_, &QComboBox::activated, this, &CLayoutDlg::OnCameraChosen);
    connect(properties_, &QPushButton::clicked, this, &CLayoutDlg::OnCameraProperties);
    connect(preview_, &CLayoutPreview::cellClicked, this, &CLayoutDlg::OnCellClicked);
}

int CLayoutDlg::Mode() const {
    if (mode_[1]->isChecked()) return kHotSpotInGrid;
    if (mode_[2]->isChecked()) return kHotSpotOnSecondMonitor;
    return kNoHotSpot;
}

// CameraCellCount ignores the hot-spot width unless mode 1 is checked.
int CLayoutDlg::CellCount() const { return CameraCellCount(values_.width, Mode(), hotIndex_ + 1); }

void CLayoutDlg::ApplyRules() {
    filling_ = true;
    const bool dual = dual_->isChecked();
    mode_[2]->setEnabled(dual);
    // Mode 2 needs the second monitor; without it the dialog falls back to no hot spot.
    if (!dual && mode_[2]->isChecked()) mode_[0]->setChecked(true);
    mode_[1]->setEnabled(values_.width > 1);
    // A 1-wide grid has no room for a block.
    if (values_.width == 1 && mode_[1]->isChecked()) mode_[0]->setChecked(true);
    hotWidth_->clear();
    // Offers sizes 1 to width - 1; width 3 offers 1 and 2, and width 1 leaves the list empty.
    for (int w = 1; w < values_.width; ++w) hotWidth_->addItem(Text(kSizeTexts[w - 1]), w);
    if (hotIndex_ >= hotWidth_->count()) hotIndex_ = 0;
    // An empty list gets index -1, which OnHotSpotWidthChanged ignores.
    hotWidth_->setCurrentIndex(hotWidth_->count() > 0 ? hotIndex_ : -1);
    hotWidth_->setEnabled(Mode() == kHotSpotInGrid && values_.width > 1);
    filling_ = false;
}

// The preview follows the grid, cells beyond the new count are emptied, and the camera list is
// filled for the selected cell.
void CLayoutDlg::ApplyGrid() {
    preview_->SetGrid(values_.width);
    preview_->SetHotSpot(Mode() == kHotSpotInGrid ? hotIndex_ + 1 : 0);
    // Cleared cameras leave values_, so shrinking the grid and growing it again does not bring
    // them back.
    ClearCellsBeyond(values_, CellCount());
    // Width 4 with cell 14 selected, switched to a 2-wide block, drops to 12 cells, so cell 1 is
    // selected instead.
    if (preview_->Selected() > CellCount()) preview_->Select(1);
    FillCameraList();
}

void CLayoutDlg::OnWidthChanged() {
    if (filling_) return;
    values_.width = width_->currentIndex() + 1;
    ApplyRules();
    // A width change always starts again at cell 1.
    preview_->Select(1);
    ApplyGrid();
}

void CLayoutDlg::OnModeChanged() {
    if (filling_) return;
    ApplyRules();
    ApplyGrid();
}

void CLayoutDlg::OnHotSpotWidthChanged() {
    if (filling_ || hotWidth_->currentIndex() < 0) return;
    hotIndex_ = hotWidth_->currentIndex();
    ApplyGrid();
}

// The preview has already selected the clicked cell, so only the camera list needs refilling.
void CLayoutDlg::OnCellClicked(int) { FillCameraList(); }

void CLayoutDlg::FillCameraList() {
    filling_ = true;
    camera_->clear();
    // Entry 0 is the no-camera choice, which OnCameraChosen turns into an empty cell.
    camera_->addItem(Text(kNoCamera));
    const int selected = preview_->Selected();
    // Selected() counts from 1, so the cell index is one less.
    const LayoutCell& own = values_.cells[static_cast<size_t>(selected - 1)];
    int ownIndex = 0;
    for (vg::config::CDeviceRecord* device : devices_.Records()) {
        for (int c = 0; c < device->CameraCount(); ++c) {
            bool elsewhere = false;
            // Cameras placed in another cell are left out, so a camera appears in at most one
            // cell. The selected cell's own camera stays listed.
            for (int i = 0; i < kLayoutCells; ++i)
                if (i != selected - 1 && values_.cells[static_cast<size_t>(i)] == LayoutCell{device, c}) elsewhere = true;
            if (elsewhere) continue;
            const QFontMetrics font = camera_->fontMetrics();
            // The font lets CameraCaption shorten a long caption to fit the list.
            camera_->addItem(CameraCaption(device->Label, device->GetLabel(c), &font));
            const int index = camera_->count() - 1;
            // The whole caption, for one the list shows shortened.
            camera_->setItemData(index, CameraCaption(device->Label, device->GetLabel(c)), Qt::ToolTipRole);
            camera_->setItemData(index, QVariant::fromValue(reinterpret_cast<quintptr>(device)), kDeviceRole);
            camera_->setItemData(index, c, kCameraRole);
            // ownIndex stays 0 when the cell is empty or its camera is not listed, which selects
            // the no-camera entry.
            if (own.device == device && own.camera == c) ownIndex = index;
        }
    }
    camera_->setCurrentIndex(ownIndex);
    // The button needs both a chosen camera and a properties callback.
    properties_->setEnabled(ownIndex != 0 && cameraProperties_);
    filling_ = false;
}

void CLayoutDlg::OnCameraChosen(int index) {
    if (filling_) return;
    LayoutCell& cell = values_.cells[static_cast<size_t>(preview_->Selected() - 1)];
    // Index 0, the no-camera entry, or -1 empties the cell.
    if (index <= 0) {
        cell = LayoutCell{};
    } else {
        cell = LayoutCell{ItemDevice(camera_, index), camera_->itemData(index, kCameraRole).toInt()};
    }
    properties_->setEnabled(index > 0 && cameraProperties_);
    // Repaints so the cell shows the new camera's picture.
    preview_->update();
}

void CLayoutDlg::SetCameraProperties(CameraProperties properties) {
    cameraProperties_ = std::move(properties);
    properties_->setEnabled(camera_->currentIndex() > 0 && cameraProperties_);
}

void CLayoutDlg::OnCameraProperties() {
    const LayoutCell& cell = values_.cells[static_cast<size_t>(preview_->Selected() - 1)];
    if (cell.Empty() || !cameraProperties_) return;
    cameraProperties_(*cell.device, cell.camera, this);
    // The properties may have renamed the camera: the list and the grid show the new name.
    FillCameraList();
    preview_->update();
}

void CLayoutDlg::accept() {
    // Only the control states are copied here; cell choices were written to values_ as they were
    // made.
    values_.hotSpotMode = Mode();
    // Saved even when mode 1 is not chosen.
    values_.hotSpotWidth = hotIndex_ + 1;
    values_.width = width_->currentIndex() + 1;
    values_.dualScreen = dual_->isChecked() ? 1 : 0;
    HelpDialog::accept();
}

bool RunLayoutDialog(vg::config::MainSettings& settings, const vg::config::CDeviceMap& devices,
                     const std::string& programFolder, QWidget* parent, CLayoutDlg::CameraProperties properties) {
    // The snapshot cache lives for this one run, so each camera's picture is loaded once while the
    // dialog is open.
    CameraSnapshots snapshots(programFolder);
    CLayoutDlg dialog(LayoutFromSettings(settings, devices), devices, &snapshots, -1, parent);
    dialog.SetCameraProperties(std::move(properties));
    if (vg::ui::RunModal(dialog) != QDialog::Accepted) return false;
    // Passing the map lets StoreLayout keep cells of devices the dialog could not list.
    StoreLayout(dialog.Values(), settings, &devices);
    return true;
}

}  // namespace steward
