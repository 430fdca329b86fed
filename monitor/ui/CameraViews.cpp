#include "monitor/ui/CameraViews.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include "monitor/camera/CameraChannel.h"
#include "monitor/core/RecorderMessages.h"
#include "monitor/ui/MonitorDlg.h"

#include "monitor/core/TileGeometry.h"

CCameraView::CCameraView(QWidget* parent, int index) : QWidget(parent), index_(index) {
    setObjectName(QString::number(vg::kFirstTileChildId + index));
}

namespace {

// The camera's live picture (B,G,R rows bottom-up) scaled into r; false when there is none.
bool DrawLivePicture(QPainter& p, const QRect& r, CCameraChannel* channel) {
    if (!channel) return false;
    std::lock_guard<std::mutex> lock(channel->FrameLock());
    const int w = channel->GetFrameWidth(), h = channel->GetFrameHeight();
    const auto& pixels = channel->DisplayBuffer();
    if (w <= 0 || h <= 0 || pixels.size() < size_t(w) * size_t(h) * 3) return false;
    const QImage image(pixels.data(), w, h, w * 3, QImage::Format_BGR888);
    p.drawImage(r, image.mirrored(false, true));
    return true;
}

}  // namespace

void CCameraView::SetChannel(CCameraChannel* channel) {
    channel_ = channel;
    update();
}

bool CCameraView::IsRunning() const {
    return channel_ && (channel_->capturing.load() || channel_->startPending.load());
}

void CCameraView::Post(const vg::Message& message) {
    QCoreApplication::postEvent(this, new WindowMessageEvent(message));
}

bool CCameraView::event(QEvent* e) {
    if (e->type() == WindowMessageEvent::EventType()) {
        if (static_cast<WindowMessageEvent*>(e)->message.id == vg::kMsgTileImage) {
            update();
            if (parent())
                if (auto* enlarged = parent()->findChild<CEnlargedView*>(); enlarged && enlarged->Shown() == this)
                    enlarged->update();
        }
        return true;
    }
    return QWidget::event(e);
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
    DrawLivePicture(p, rect().adjusted(1, 1, -1, -1), channel_);
    p.setPen(selected_ ? QColor(255, 200, 0) : QColor(90, 90, 90));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(QColor(170, 170, 170));
    QString caption;
    if (configured_.section.empty() || configured_.section == vg::kNoDevice) {
        caption = QString("Tile %1").arg(index_ + 1);
    } else {
        caption = QString("%1_%2").arg(QString::fromStdString(configured_.section)).arg(configured_.camera);
    }
    if (channel_) {
        const auto& s = channel_->Settings();
        caption = QString::fromStdString(s.deviceLabel + " " + s.cameraLabel);
        if (channel_->IsInError()) caption += " - " + QString::fromStdString(channel_->GetStatusText());
    }
    if (channel_) {
        // Over the live picture: a dark strip along the bottom, clear of the camera's own overlay.
        const int h = p.fontMetrics().height() + 4;
        const QRect strip(1, height() - 1 - h, width() - 2, h);
        p.fillRect(strip, QColor(0, 0, 0, 160));
        p.setPen(channel_->IsInError() ? QColor(255, 120, 90) : QColor(220, 220, 220));
        p.drawText(strip.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
    } else {
        p.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop, caption);
    }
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
    if (shown_) DrawLivePicture(p, rect().adjusted(1, 1, -1, -1), shown_->Channel());
    p.setPen(QColor(90, 90, 90));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(QColor(170, 170, 170));
    QString caption = QStringLiteral("Hot spot");
    if (shown_) caption += QString(" - tile %1").arg(shown_->Index() + 1);
    p.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop, caption);
}
