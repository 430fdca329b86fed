#include "monitor/ui/CameraViews.h"

#include <QPainter>

#include "monitor/core/TileGeometry.h"

CCameraView::CCameraView(QWidget* parent, int index) : QWidget(parent), index_(index) {
    setObjectName(QString::number(vg::kFirstTileChildId + index));
}

void CCameraView::SetConfigured(const vg::TileCamera& camera) {
    configured_ = camera;
    update();
}

void CCameraView::SetSelected(bool selected) {
    selected_ = selected;
    update();
}

void CCameraView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(16, 16, 16));
    p.setPen(selected_ ? QColor(255, 200, 0) : QColor(90, 90, 90));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(QColor(170, 170, 170));
    QString caption;
    if (configured_.section.empty() || configured_.section == vg::kNoDevice) {
        caption = QString("Tile %1").arg(index_ + 1);
    } else {
        caption = QString("%1_%2").arg(QString::fromStdString(configured_.section)).arg(configured_.camera);
    }
    p.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop, caption);
    if (!channel_) {
        const bool configured = !configured_.section.empty() && configured_.section != vg::kNoDevice;
        p.drawText(rect(), Qt::AlignCenter,
                   !configured ? QStringLiteral("No camera")
                               : (configured_.attached ? QStringLiteral("No picture") : QStringLiteral("No driver")));
    }
}

CEnlargedView::CEnlargedView(QWidget* parent) : QWidget(parent) {}

void CEnlargedView::ShowView(CCameraView* view) {
    shown_ = view;
    update();
}

void CEnlargedView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(8, 8, 8));
    p.setPen(QColor(90, 90, 90));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(QColor(170, 170, 170));
    QString caption = QStringLiteral("Hot spot");
    if (shown_) caption += QString(" - tile %1").arg(shown_->Index() + 1);
    p.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop, caption);
}
