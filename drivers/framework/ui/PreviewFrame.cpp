/*
 * Keeps its own copy of a BGR picture and paints it scaled into the frame's contents rectangle,
 * with FitRect choosing where it goes.
 */
#include "drivers/framework/ui/PreviewFrame.h"

#include <QPainter>

namespace vg::drvui {

PreviewFrame::PreviewFrame(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Box | QFrame::Sunken);
    setMinimumSize(176, 144);
}

void PreviewFrame::SetPicture(const unsigned char* bgr, int width, int height) {
    if (bgr == nullptr || width <= 0 || height <= 0) {
        Clear();
        return;
    }
    // The wrapping QImage reads the caller's buffer with a row stride of width * 3; copy()
    // detaches it, so the buffer may be freed after the call.
    picture_ = QImage(bgr, width, height, width * 3, QImage::Format_BGR888).copy();
    update();
}

void PreviewFrame::Clear() {
    picture_ = QImage();
    update();
}

QRect PreviewFrame::FitRect(const QRect& area, int width, int height) {
    if (width <= 0 || height <= 0 || area.isEmpty()) return {};
    const long long aw = area.width(), ah = area.height();
    // The aspect ratios are compared by 64-bit cross-multiplication, which needs no division and
    // cannot overflow. For a 264x216 area and a 320x240 picture, 63360 is not above 69120, so the
    // width fills and h = 264*240/320 = 198, centred 9 pixels down.
    if (aw * height > static_cast<long long>(width) * ah) {  // the area is relatively wider
        const int w = static_cast<int>(width * ah / height);
        return QRect(area.left() + (area.width() - w) / 2, area.top(), w, area.height());
    }
    const int h = static_cast<int>(aw * height / width);
    return QRect(area.left(), area.top() + (area.height() - h) / 2, area.width(), h);
}

void PreviewFrame::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(FitRect(contentsRect(), picture_.width(), picture_.height()), picture_);
}

}  // namespace vg::drvui
