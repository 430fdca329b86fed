/*
 * Shows one event thumbnail. Show stores the engine and the event and passes the JPEG bytes to the
 * picture loader. The loader's callback swaps the decoded frame into image_ and repaints.
 * paintEvent draws the no-data pattern, then the fitted picture with the event's date and time as
 * a caption, then a sunken frame. A left click asks the engine to go to the event's time. Clear
 * drops all of that and cancels any pending load.
 */
#include "browser/ui/ThumbnailWnd.h"

#include <QMouseEvent>
#include <QPainter>
#include <ctime>

#include "browser/ui/NoDataBrush.h"
#include "common/base/JpegImageDraw.h"
#include "common/base/SysTime.h"

CThumbnailWnd::CThumbnailWnd(int id, QWidget* parent)
    : QWidget(parent), loader_(nullptr, [this](vg::ViewFrame& frame, bool decoded) {
          // A failed decode sets hasImage_ false, so paintEvent keeps only the no-data pattern;
          // std::swap exchanges the frames' contents rather than copying the pixels.
          hasImage_ = decoded;
          std::swap(image_, frame);
          update();
      }) {
    setObjectName(QString::number(id));
    // paintEvent fills the whole rect before anything else, so Qt can skip erasing the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CThumbnailWnd::Clear() {
    owner_ = nullptr;
    entry_ = nullptr;
    hasImage_ = false;
    image_.Clear();
    loader_.Cancel();
}

void CThumbnailWnd::Show(vg::browser::PlaybackEngine* owner, const vg::browser::EventEntry* entry,
                         const uint8_t* jpeg, uint32_t length) {
    owner_ = owner;
    entry_ = entry;
    SetImage(jpeg, length);
}

void CThumbnailWnd::SetImage(const uint8_t* jpeg, uint32_t length) {
    // The previous picture goes at once: the caption already names the new event.
    hasImage_ = false;
    image_.Clear();
    // Without bytes, the pending load is cancelled instead, and the slot stays empty.
    if (jpeg) loader_.Load(jpeg, length);
    else loader_.Cancel();
}

QString CThumbnailWnd::Caption(uint64_t fileTime) {
    const vg::SysTime t = vg::SysTime::FromFileTime(fileTime);
    // SysTime's fields go into a std::tm: the year is counted from 1900 and the month from 0, and
    // tm_isdst -1 leaves daylight saving to the C library.
    std::tm tm{};
    tm.tm_year = t.GetYear() - 1900;
    tm.tm_mon = t.GetMonth() - 1;
    tm.tm_mday = t.GetDay();
    tm.tm_hour = t.GetHour();
    tm.tm_min = t.GetMinute();
    tm.tm_sec = t.GetSecond();
    tm.tm_isdst = -1;
    char date[64] = {}, time[64] = {};
    // %x and %X give the locale's date and time, and fromLocal8Bit reads them in the locale's
    // encoding; the test expects the second line to contain "12:00:01" for BaseTime() plus one
    // second.
    std::strftime(date, sizeof date, "%x", &tm);
    std::strftime(time, sizeof time, "%X", &tm);
    return QString::fromLocal8Bit(date) + "\n" + QString::fromLocal8Bit(time);
}

void CThumbnailWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, NoDataPatternBrush());
    if (hasImage_) {
        const vg::DrawRect fit =
            vg::FitImageRect(image_.Width(), image_.Height(), r.left(), r.top(), r.right() + 1, r.bottom() + 1, true);
        // This QImage wraps image_'s 32-bit pixels without copying them (4 bytes per pixel per
        // row), so it is only valid while image_ is unchanged during this paint.
        const QImage picture(reinterpret_cast<const uchar*>(image_.Pixels()), image_.Width(), image_.Height(),
                             image_.Width() * 4, QImage::Format_RGB32);
        p.drawImage(QRect(fit.x, fit.y, fit.width, fit.height), picture);
        if (entry_) {
            const QString caption = Caption(entry_->GetTime());
            const int flags = Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap;
            p.setPen(Qt::black);
            // The caption is drawn twice: in black, one pixel down and right, and then in white on
            // top, so it stays readable over light and dark pictures.
            p.drawText(QRect(QPoint(r.left() + 3, r.top() + 1), QPoint(r.right() - 3, r.bottom() - 1)), flags, caption);
            p.setPen(Qt::white);
            p.drawText(QRect(QPoint(r.left() + 2, r.top()), QPoint(r.right() - 4, r.bottom() - 2)), flags, caption);
        }
    }
    // A sunken frame.
    const QColor shadow = palette().color(QPalette::Dark), light = palette().color(QPalette::Light);
    // Dark on the left and top edges and light on the right and bottom make the frame look sunken.
    p.setPen(shadow);
    p.drawLine(r.left(), r.bottom(), r.left(), r.top());
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.setPen(light);
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    p.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
}

void CThumbnailWnd::mousePressEvent(QMouseEvent* e) {
    // A click only moves playback when both the engine and the event are set, so a cleared
    // thumbnail ignores it; a failed picture keeps both, so the click still works.
    if (e->button() == Qt::LeftButton && owner_ && entry_) owner_->GoToTime(entry_->GetTime());
    QWidget::mousePressEvent(e);
}
