/*
 * Paints the level bar opaque: a filled part from the left up to the level, a black line at the
 * threshold and a two-tone border, with every position taken from ScaleX.
 */
#include "steward/motion/LevelBar.h"

#include <QPainter>

namespace steward {

CLevelBar::CLevelBar(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void CLevelBar::paintEvent(QPaintEvent*) {
    QPainter p(this);  // the backing store is the paint buffer: no flicker
    const int w = width(), h = height();
    p.fillRect(rect(), palette().color(QPalette::Button));
    const int x = ScaleX(level_, w);
    // The bar turns red only when the level is above the threshold; a level equal to the threshold
    // stays green.
    p.fillRect(QRect(0, 0, x, h), level_ > threshold_ ? QColor(255, 0, 0) : QColor(0, 255, 0));
    p.setPen(Qt::black);
    const int t = ScaleX(threshold_, w);
    p.drawLine(t, 0, t, h - 1);
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(0, 0, 0, h - 1);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(w - 1, 0, w - 1, h - 1);
    p.drawLine(0, h - 1, w - 1, h - 1);
}

}  // namespace steward
