#pragma once
// The picture of the recorder's screen grid in the layout dialog (child window 2101): camera
// cells in grey (the selected one lighter), the camera's still picture where one is placed, and
// the hot-spot block in dark grey. A click selects the camera cell under it.
#include <QImage>
#include <QWidget>

#include "steward/layout/LayoutCells.h"

namespace steward {

class CameraSnapshots;

class CLayoutPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kChildId = 2101;
    // values: the dialog's cells, read when drawing.
    CLayoutPreview(const LayoutValues* values, CameraSnapshots* snapshots, QWidget* parent);

    void SetGrid(int width);
    void SetHotSpot(int block);  // side of the block, 0 for none
    int Selected() const { return selected_; }
    void Select(int cell);
    // Cell count for the current grid and block.
    int CellCount() const { return width_ * width_ - block_ * block_; }
    // The drawn span of the cell at row r, column c.
    QRect CellRect(int row, int column) const;
    // The camera cell whose span holds the point; 0 when none.
    int CellAtPoint(const QPoint& point) const;

signals:
    // A cell was clicked and is now the selected one.
    void cellClicked(int cell);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    const LayoutValues* values_;
    CameraSnapshots* snapshots_;
    int width_ = 1;
    int block_ = 0;
    int selected_ = 1;
    QImage cameraImage_[2];  // 24 x 24: other cells, the selected cell
};

}  // namespace steward
