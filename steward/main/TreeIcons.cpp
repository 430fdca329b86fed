/*
 * Paints each tree picture on a transparent 24 x 24 pixmap: a blue device box with a green dot, or
 * a dark camera body with a lens and a blue eye, and for both pan/tilt/zoom kinds a red plus sign
 * at the top right.
 */
#include "steward/main/TreeIcons.h"

#include <QPainter>
#include <QPixmap>

namespace steward {

namespace {
void DrawArrows(QPainter& p) {
    p.setPen(QPen(QColor(200, 0, 0), 2));
    p.drawLine(18, 2, 18, 9);
    p.drawLine(15, 5, 22, 5);
}
}  // namespace

QIcon TreeIcon(TreeImage image) {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const bool ptz = image == kImageDevicePtz || image == kImageCameraPtz;
    // Only the two device kinds get the box; every other value, including one outside the enum,
    // gets the camera drawing.
    if (image == kImageDevice || image == kImageDevicePtz) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(90, 110, 160));
        p.drawRect(2, 8, 18, 12);
        p.setBrush(QColor(120, 220, 120));
        p.drawEllipse(QPoint(6, 17), 1, 1);
    } else {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(60, 60, 60));
        p.drawRect(2, 9, 13, 9);
        p.drawPolygon(QPolygon({QPoint(15, 11), QPoint(21, 8), QPoint(21, 19), QPoint(15, 16)}));
        p.setBrush(QColor(120, 170, 255));
        p.drawEllipse(QPoint(8, 13), 2, 2);
    }
    if (ptz) DrawArrows(p);
    return QIcon(pm);
}

}  // namespace steward
