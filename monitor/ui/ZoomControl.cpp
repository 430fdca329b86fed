/*
 * Handles a press, drag and release over a view. Begin sizes the ruler and dead zone from the
 * view's height. Track cancels the gesture for good once the pointer leaves the view, and turns on
 * zooming once the vertical drag reaches the dead zone. End posts a pan/tilt to the pressed spot
 * and, if the zoom changed, a zoom command. current_ carries the zoom from one gesture to the
 * next.
 */
#include "monitor/ui/ZoomControl.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QTimer>
#include <algorithm>

#include "monitor/core/CommandThread.h"
#ifdef VG_HAVE_DRIVERS
#include "monitor/camera/CameraChannel.h"
#endif

namespace {
constexpr int kTick = 5;       // tick half-width a
constexpr int kGap = 2;        // label gap b
constexpr int kDivisions = 10;
const QColor kColour(255, 255, 255);
}  // namespace

CZoomControl::CZoomControl(float deadZoneFraction, float rulerFraction, int delayMs)
    : rulerFraction_(rulerFraction), deadZoneFraction_(deadZoneFraction), delayMs_(delayMs) {}

void CZoomControl::Begin(QWidget* view, CCameraChannel* channel, QPoint point) {
    if (!view) return;
    channel_ = channel;
    view_ = view;
    start_ = point_ = point;
    cancelled_ = zooming_ = false;
    active_ = true;
    // The client rectangle as a window has it: right and bottom are the width and height.
    client_ = QRect(0, 0, view->width(), view->height());
    // Example: a 600-pixel-high view with rulerFraction 0.5 gives a 300-pixel ruler, and
    // deadZoneFraction 0.1 then gives a 30-pixel dead zone.
    ruler_ = static_cast<int>(float(client_.height()) * rulerFraction_);
    deadZone_ = static_cast<int>(float(ruler_) * deadZoneFraction_);
}

void CZoomControl::Track(QPoint point) {
    if (point.x() < 0 || point.y() < 0 || point.x() > client_.width() || point.y() > client_.height()) {
        cancelled_ = true;
        return;
    }
    point_ = point;
    if (active_ && std::abs(point.y() - start_.y()) >= deadZone_) zooming_ = true;
    if (active_ && view_) view_->update();
}

void CZoomControl::End(QPoint point) {
    const bool wasZooming = zooming_;
    const bool go = active_ && !cancelled_;
    zooming_ = active_ = false;
    if (view_) view_->update();
    if (!go) return;
    point_ = point;
    // The clicked spot on a 0..180 scale in both axes (a zero-sized view gives the corner).
    const int right = client_.width(), bottom = client_.height();
    // Example: a press at x=200 in a 400-pixel-wide view gives 200*180/400 = 90.
    const int x = right > 0 ? start_.x() * 180 / right : 0;
    const int y = bottom > 0 ? start_.y() * 180 / bottom : 0;
    if (commands_) commands_->PostPanTilt(channel_, x, y);

    int zoom = current_;
    if (wasZooming && ruler_ > 0) {
        // Example: a 150-pixel drag down a 300-pixel ruler gives 999*150/300 = 499.5, which is
        // truncated to 499 before the clamp.
        const float change = float(kMaxZoom - kMinZoom) * float(point.y() - start_.y()) / float(ruler_);
        zoom = std::clamp(current_ + static_cast<int>(change), kMinZoom, kMaxZoom);
    }
    // A click without a drag, or a drag held at a limit, sends the pan/tilt only.
    if (zoom == current_) return;
    current_ = zoom;
#ifdef VG_HAVE_DRIVERS
    if (channel_) channel_->SetCurrentZoom(zoom);
#endif
    // The camera first turns to the spot; the zoom follows after the delay, on a timer.
    CCommandThread* commands = commands_;
    CCameraChannel* channel = channel_;
    // The lambda copies the pointers instead of capturing this, so a zoom that fires late still
    // goes to this gesture's channel; the timer is dropped if the view is deleted first.
    auto post = [commands, channel, zoom] {
        if (commands) commands->PostZoom(channel, zoom);
    };
    if (delayMs_ <= 0 || !view_) post();
    else QTimer::singleShot(delayMs_, view_.data(), post);
}

int CZoomControl::RulerX(int labelWidth) const {
    const int a = kTick, b = kGap;
    // With a=5, b=2 and a 40-pixel label, the ruler stands right of the start at x+52 if x+102
    // fits in the width, and otherwise left of it at x-52.
    if (start_.x() + 12 * a + labelWidth + b <= client_.width()) return start_.x() + 10 * a + b;
    return start_.x() - (labelWidth + 2 * a + b);
}

void CZoomControl::Draw(QPainter& p) const {
    if (cancelled_ || !active_ || !zooming_) return;
    p.save();
    p.setPen(QPen(kColour, 2));
    p.setBrush(Qt::NoBrush);
    const int a = kTick;
    // The cross at the start point.
    p.drawLine(start_.x() - 5, start_.y(), start_.x() + 5, start_.y());
    p.drawLine(start_.x(), start_.y() - 5, start_.x(), start_.y() + 5);

    const float percent = float(current_) * 100.0f / float(kMaxZoom - kMinZoom);
    const QFontMetrics metrics(p.font());
    const int w = metrics.horizontalAdvance(QStringLiteral("100%%"));
    const int h = metrics.height();
    const int x = RulerX(w);
    // The start point sits at the current zoom's percentage along the ruler, so top and bottom
    // together always span ruler_.
    const int top = start_.y() - static_cast<int>(float(ruler_) * percent * 0.01f);
    const int bottom = start_.y() + static_cast<int>(float(ruler_) * (100.0f - percent) * 0.01f);
    p.drawLine(x, top, x, bottom);
    for (int i = 0; i <= kDivisions; ++i) {
        const int y = top + i * ruler_ / kDivisions;
        p.drawLine(x - a, y, x + a, y);
        p.drawText(QPoint(x + 2 * a, y - h / 2 + metrics.ascent()), QStringLiteral("%1%").arg(i * 100 / kDivisions));
    }
    // The arrow at the current point's height, pointing at the ruler.
    const int y = std::clamp(point_.y(), top, bottom);
    p.drawLine(x - 3 * a, y, x - 5 * a, y - 2 * a);
    p.drawLine(x - 3 * a, y, x - 5 * a, y + 2 * a);
    p.drawLine(x - 3 * a, y, x - 11 * a, y);
    p.restore();
}
