#pragma once
// Drawing of a JpegImage with Qt (separate from vg_base so that the image class itself needs no
// GUI library). The image's bottom-up flag is honoured: the picture is always drawn upright.
#include <QImage>

#include "common/base/JpegImage.h"
#include "common/base/SysTime.h"

class QPainter;

namespace vg {

struct DrawRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const DrawRect&) const = default;
};

// Where an image of imageWidth x imageHeight goes in the rectangle (left, top, right, bottom):
// the whole rectangle, or with keepAspect the largest rectangle of the image's aspect ratio
// that fits, centred (margins truncated to whole pixels and taken off both sides).
DrawRect FitImageRect(int imageWidth, int imageHeight, int left, int top, int right, int bottom,
                      bool keepAspect);

// Stretches the whole image into the rectangle (nearest-pixel scaling). Nothing without pixels.
void DrawJpegImage(QPainter& painter, const JpegImage& image, int left, int top, int right,
                   int bottom, bool keepAspect);

// A new picture of the image at full size; with a time, its date and time are written on it
// as "D/M/YYYY - H:MM:SS" in white over a black shadow at (10, 10). A null QImage when there
// is no image ("No image available!") or no memory ("Unable to create compatible bitmap!"),
// with the image's error text set. Needs a QGuiApplication for the caption's font.
QImage CreateJpegBitmap(JpegImage& image, const SysTime* time);

}  // namespace vg
