/*
 * Draws a JpegImage's pixels with Qt. FitImageRect picks the target rectangle, shrunk and centred
 * to keep the picture's proportions when asked. DrawJpegImage scales the image into that
 * rectangle, and CreateJpegBitmap copies it into a 32-bit QImage, optionally stamped with a date
 * and time. Both go through Upright, which turns a bottom-up buffer the right way up.
 */
#include "common/base/JpegImageDraw.h"

#include <QPainter>
#include <QRect>
#include <QString>

#include <cstdio>

namespace vg {

namespace {

// The image's pixels as an upright QImage. The returned image may share the pixels.
QImage Upright(const JpegImage& image) {
    // Wraps the buffer without copying; the stride of width * 3 matches JpegImage's packed rows,
    // so the JpegImage must outlive any use of the view.
    const QImage view(image.GetPixels(), image.GetWidth(), image.GetHeight(), image.GetWidth() * 3,
                      QImage::Format_BGR888);
    return image.IsBottomUp() ? view.mirrored(false, true) : view;
}

}  // namespace

DrawRect FitImageRect(int imageWidth, int imageHeight, int left, int top, int right, int bottom,
                      bool keepAspect) {
    const int rw = right - left, rh = bottom - top;
    // A degenerate size gives back the whole rectangle, which may have a size of zero or less;
    // DrawJpegImage then draws nothing.
    if (!keepAspect || imageWidth <= 0 || imageHeight <= 0 || rw <= 0 || rh <= 0)
        return {left, top, rw, rh};
    const float ratio = static_cast<float>(imageWidth) / static_cast<float>(imageHeight);
    float newWidth = static_cast<float>(rw), newHeight = static_cast<float>(rh);
    // Example: a 640x480 picture (ratio 1.333) in 800x400 gives newWidth 533.3 and x0 = 133, so
    // the result is {left+133, top, 534, 400}. Subtracting 2 * x0 keeps the margins equal.
    if (static_cast<float>(rw) / static_cast<float>(rh) > ratio)
        newWidth = ratio * static_cast<float>(rh);
    else
        newHeight = static_cast<float>(rw) / ratio;
    const int x0 = static_cast<int>((static_cast<float>(rw) - newWidth) * 0.5f);
    const int y0 = static_cast<int>((static_cast<float>(rh) - newHeight) * 0.5f);
    return {left + x0, top + y0, rw - 2 * x0, rh - 2 * y0};
}

void DrawJpegImage(QPainter& painter, const JpegImage& image, int left, int top, int right,
                   int bottom, bool keepAspect) {
    if (!image.GetPixels() || image.GetWidth() <= 0 || image.GetHeight() <= 0) return;
    const DrawRect r = FitImageRect(image.GetWidth(), image.GetHeight(), left, top, right, bottom, keepAspect);
    if (r.width <= 0 || r.height <= 0) return;
    painter.save();
    // Scaling without filtering keeps the pixels sharp and costs less.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(r.x, r.y, r.width, r.height), Upright(image));
    painter.restore();
}

QImage CreateJpegBitmap(JpegImage& image, const SysTime* time) {
    if (!image.GetPixels() || image.GetWidth() <= 0 || image.GetHeight() <= 0) {
        image.SetError("No image available!");
        return QImage();
    }
    QImage bitmap(image.GetWidth(), image.GetHeight(), QImage::Format_RGB32);
    if (bitmap.isNull()) {
        image.SetError("Unable to create compatible bitmap!");
        return QImage();
    }
    QPainter painter(&bitmap);
    painter.drawImage(0, 0, Upright(image));
    if (time) {
        char text[64];
        std::snprintf(text, sizeof text, "%d/%d/%d - %0d:%.2d:%.2d", time->GetDay(), time->GetMonth(),
                      time->GetYear(), time->GetHour(), time->GetMinute(), time->GetSecond());
        const QString caption = QString::fromLatin1(text);
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;
        painter.setPen(Qt::black);
        // Black one pixel lower and to the right, then white on top, gives a shadow that stays
        // readable on light and dark pictures.
        painter.drawText(QRect(11, 11, bitmap.width(), bitmap.height()), flags, caption);
        painter.setPen(Qt::white);
        painter.drawText(QRect(10, 10, bitmap.width(), bitmap.height()), flags, caption);
    }
    painter.end();
    return bitmap;
}

}  // namespace vg
