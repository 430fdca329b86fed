#pragma once
// The pattern that fills the browse window's empty places (an empty picture, an empty
// thumbnail, the strip where there are no images): grey with a darker diagonal.
#include <QBrush>
#include <QPainter>
#include <QPixmap>

inline QBrush NoDataPatternBrush() {
    static const QPixmap tile = [] {
        QPixmap p(8, 8);
        p.fill(QColor(192, 192, 192));
        QPainter painter(&p);
        painter.setPen(QColor(150, 150, 150));
        for (int i = 0; i < 8; ++i) painter.drawPoint(i, 7 - i);
        return p;
    }();
    return QBrush(tile);
}
