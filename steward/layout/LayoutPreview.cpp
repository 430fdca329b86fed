/*
 * Draws the layout grid inside the dialog and turns clicks into cell selections. Each paint reads
 * the dialog's LayoutValues through a pointer and shows a cell's snapshot, or a drawn camera glyph
 * when there is none. The hot-spot block is filled as one rectangle. A positive block set through
 * SetHotSpot counts as mode 1, so the preview numbers cells as the dialog and settings do.
 */
#include "steward/layout/LayoutPreview.h"

#include <QMouseEvent>
#include <QPainter>

#include "common/config/DeviceRecord.h"
#include "steward/layout/CameraSnapshots.h"

namespace steward {

namespace {
// Colours as the settings files write them (0x00BBGGRR).
QColor FromColorRef(unsigned ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }
const QColor kSelectedCell = FromColorRef(0xD8D8D8);
const QColor kOtherCell = FromColorRef(0x808080);
const QColor kHotSpot = FromColorRef(0x404040);
const QColor kSelectedFrame = FromColorRef(0x00FFFF);

// The small camera drawn in a cell that has no picture.
QImage CameraGlyph(bool selected) {
    // Premultiplied ARGB filled transparent, so only the glyph's shapes cover the cell colour.
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body = selected ? QColor(40, 40, 40) : QColor(220, 220, 220);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(2, 7, 15, 11), 2, 2);
    p.drawPolygon(QPolygonF({QPointF(17, 10), QPointF(22, 7), QPointF(22, 18), QPointF(17, 15)}));
    p.setBrush(selected ? QColor(0, 120, 215) : QColor(90, 90, 90));
    p.drawEllipse(QPointF(9.5, 12.5), 3, 3);
    return image;
}
}  // namespace

CLayoutPreview::CLayoutPreview(const LayoutValues* values, CameraSnapshots* snapshots, QWidget* parent)
    : QWidget(parent), values_(values), snapshots_(snapshots) {
    setObjectName(QString::number(kChildId));
    // Index 0 serves unselected cells and index 1 the selected one, as paintEvent looks them up.
    cameraImage_[0] = CameraGlyph(false);  // bitmap 243
    cameraImage_[1] = CameraGlyph(true);   // bitmap 244
}

void CLayoutPreview::SetGrid(int width) {
    width_ = std::max(1, width);
    update();
}

void CLayoutPreview::SetHotSpot(int block) {
    // Clamped against the current width_, so SetGrid must come first; ApplyGrid calls them in that
    // order.
    block_ = std::clamp(block, 0, width_ - 1);
    update();
}

void CLayoutPreview::Select(int cell) {
    // Not range-checked here; paintEvent turns a selection above CellCount into 1.
    selected_ = cell;
    update();
}

QRect CLayoutPreview::CellRect(int row, int column) const {
    // Each cell spans (size - width_ - 1) / width_ pixels. A 240-wide preview with 4 columns gives
    // (240 - 5) / 4 = 58: column 0 runs from 2 to 57 and column 1 from 60 to 115, leaving a gap
    // between cells.
    const int w = (width() - width_ - 1) / width_;
    const int h = (height() - width_ - 1) / width_;
    return QRect(QPoint(2 + column * w, 2 + row * h), QPoint(column * w + w - 1, row * h + h - 1));
}

int CLayoutPreview::CellAtPoint(const QPoint& point) const {
    const int mode = block_ > 0 ? kHotSpotInGrid : kNoHotSpot;
    for (int r = 0; r < width_; ++r)
        for (int c = 0; c < width_; ++c) {
            const int cell = CellAt(r, c, width_, mode, block_);
            // Hot-spot positions give 0 and are never hit.
            if (cell > 0 && CellRect(r, c).contains(point)) return cell;
        }
    return 0;
}

void CLayoutPreview::paintEvent(QPaintEvent*) {
    // Drawn into an image first and shown at once, so the grid never flickers while it changes.
    QImage canvas(size(), QImage::Format_RGB32);
    canvas.fill(palette().color(QPalette::Window));
    QPainter p(&canvas);
    if (selected_ > CellCount()) selected_ = 1;
    const int mode = block_ > 0 ? kHotSpotInGrid : kNoHotSpot;
    for (int r = 0; r < width_; ++r) {
        for (int c = 0; c < width_; ++c) {
            const int cell = CellAt(r, c, width_, mode, block_);
            if (cell == 0) continue;
            const QRect rect = CellRect(r, c);
            const bool selected = cell == selected_;
            p.fillRect(rect, selected ? kSelectedCell : kOtherCell);
            const LayoutCell& placed = values_->cells[static_cast<size_t>(cell - 1)];
            if (placed.Empty()) continue;
            // Without a snapshot cache every placed cell shows the glyph.
            const QImage picture = snapshots_ ? snapshots_->Get(*placed.device, placed.camera) : QImage();
            if (!picture.isNull()) {
                p.drawImage(rect, picture);
                // The picture hides the selected cell's fill colour, so a frame marks the
                // selection instead.
                if (selected) {
                    p.setPen(kSelectedFrame);
                    p.setBrush(Qt::NoBrush);
                    p.drawRect(rect.adjusted(0, 0, -1, -1));
                }
            } else {
                const QImage& glyph = cameraImage_[selected ? 1 : 0];
                // Centres the glyph in the cell, one pixel toward the bottom right.
                p.drawImage(rect.center() - QPoint(glyph.width() / 2 - 1, glyph.height() / 2 - 1), glyph);
            }
        }
    }
    if (block_ > 0) {
        // Spans from the block's top-left cell to the bottom-right cell, also covering the gaps
        // between its cells.
        const QRect first = CellRect(width_ - block_, width_ - block_);
        const QRect last = CellRect(width_ - 1, width_ - 1);
        p.fillRect(QRect(first.topLeft(), last.bottomRight()), kHotSpot);
    }
    p.end();
    QPainter(this).drawImage(0, 0, canvas);
}

void CLayoutPreview::mousePressEvent(QMouseEvent* e) {
    // Clicks on gaps, the hot-spot block or outside the grid give 0 and change nothing.
    const int cell = CellAtPoint(e->position().toPoint());
    if (cell == 0) return;
    Select(cell);
    emit cellClicked(cell);
}

}  // namespace steward
