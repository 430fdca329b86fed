/*
 * Draws the playback engine's motion strip and passes mouse input and timer ticks to the engine
 * the widget owns. The engine works out the strip in BuildStrip; paintEvent only turns that layout
 * into a yellow background, patterned no-data ends, a line through the columns, a black line at
 * s.half and a sunken border.
 */
#include "browser/ui/PlaybackWnd.h"

#include <QMouseEvent>
#include <QPainter>

#include "browser/ui/BrowserIds.h"
#include "browser/ui/NoDataBrush.h"

namespace {
QBrush NoDataBrush() { return NoDataPatternBrush(); }
}  // namespace

CPlaybackWnd::CPlaybackWnd(vg::browser::PlaybackHost* host, QWidget* parent) : QWidget(parent), engine_(host) {
    setObjectName(QString::number(vg::browser::kIdStrip));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Each tick of timer_ drives the engine's OnTimer.
    connect(&timer_, &QTimer::timeout, this, [this] { engine_.OnTimer(); });
}

CPlaybackWnd::~CPlaybackWnd() { timer_.stop(); }

void CPlaybackWnd::paintEvent(QPaintEvent*) {
    const int w = width(), h = height();
    // Painted into the widget's backing store, which reaches the screen whole (no flicker).
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 255, 0));
    const vg::browser::StripLayout s = engine_.BuildStrip(w, h);
    if (s.noDataLeftEnd > 0) {
        // The layout gives the brush origin, which fixes where the pattern's diagonals fall.
        p.setBrushOrigin(s.noDataLeftOrigin, 0);
        p.fillRect(QRect(0, 0, s.noDataLeftEnd, h), NoDataBrush());
    }
    // The line starts on the bottom edge at startX and joins each column's point in order; an
    // audio column also gets a green one-pixel bar, and its segment has green 128.
    QPoint last(s.startX, h);
    for (const vg::browser::StripColumn& c : s.columns) {
        if (c.audio) p.fillRect(QRect(c.x, 0, 1, h), QColor(128, 255, 0));
        p.setPen(QPen(QColor(c.red, c.audio ? 128 : 0, 0), 1));
        const QPoint next(c.x, c.y);
        p.drawLine(last, next);
        last = next;
    }
    if (s.noDataRightStart >= 0) {
        p.setBrushOrigin(s.noDataRightOrigin, 0);
        p.fillRect(QRect(s.noDataRightStart, 0, w - s.noDataRightStart, h), NoDataBrush());
    }
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(s.half, 0, s.half, h);
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, h, 0, 0);
    p.drawLine(0, 0, w - 1, 0);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(w - 1, 0, w - 1, h - 1);
    p.drawLine(w - 1, h - 1, 0, h - 1);
}

void CPlaybackWnd::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint p = e->position().toPoint();
    engine_.OnLButtonDown(p.x(), p.y());
}

void CPlaybackWnd::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // Moves reach the engine whatever the buttons; a release is passed on only while the engine
    // reports a drag.
    engine_.OnMouseMove(p.x(), p.y());
}

void CPlaybackWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !engine_.IsDragging()) return;
    engine_.OnLButtonUp();
}
