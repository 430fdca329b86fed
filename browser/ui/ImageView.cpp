/*
 * Shows one picture at a time: a database JPEG handed to the picture loader and swapped in by
 * ShowDecoded when it arrives, or a live BGR picture pushed by SetLiveImage. lock_ guards the
 * frame, its origin and the flags that painting reads. A live push wins over decodes still on
 * their way until the next ShowDatabaseImage clears it. paintEvent gives the frame, zoom and pan
 * to a renderer made lazily at the widget's size, and WhenShown with RunWhenShown holds a callback
 * until the picture asked for last is on screen.
 */
#include "browser/ui/ImageView.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include "browser/ui/BrowserIds.h"
#include "browser/ui/NoDataBrush.h"
#include "platform/LanguageLibrary.h"

CImageView::CImageView(QWidget* parent)
    : QWidget(parent), loader_(nullptr, [this](vg::ViewFrame& frame, bool decoded) { ShowDecoded(frame, decoded); }) {
    setObjectName(QString::number(vg::browser::kIdImageView));
    // Qt skips erasing the background before paintEvent, which draws the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CImageView::~CImageView() = default;

void CImageView::Invalidate() {
    // update() belongs to the widget's thread; a call from another thread is queued to it.
    if (QThread::currentThread() == thread()) update();
    else QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

void CImageView::SetSizeBoxes(QCheckBox* actualSize, QCheckBox* smoothZoom) {
    actualSizeBox_ = actualSize;
    smoothBox_ = smoothZoom;
}

void CImageView::SetIpix(bool camera, bool view, int cx, int cy, int rx, int ry) {
    ipixCamera_ = camera, ipixView_ = view;
    ipixCx_ = cx, ipixCy_ = cy, ipixRx_ = rx, ipixRy_ = ry;
}

void CImageView::ApplyWidthRule(int imageWidth) {
    if (!actualSizeBox_) return;
    // Example: a 640-wide view takes images up to 638 wide, so a 704-wide image turns actual size
    // off. A narrower image only enables the box again and leaves its check as it was.
    if (imageWidth > width() - 2) {
        // Pixel for pixel would not fit: actual size is switched off and cannot be chosen.
        actualSizeBox_->setChecked(false);
        actualSizeBox_->setEnabled(false);
        actualSize_ = false;
        if (smoothBox_) smoothBox_->setEnabled(true);
    } else {
        actualSizeBox_->setEnabled(true);
    }
}

void CImageView::ShowDatabaseImage(const uint8_t* jpeg, uint32_t length, const vg::browser::PictureOrigin& origin) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        // A database request ends the live picture, so a decode arriving later is shown rather
        // than dropped in ShowDecoded.
        livePresent_ = false;
        extra_ = 0;
        if (!jpeg) {
            hasImage_ = false;
            frame_.Clear();
            origin_ = {};
        }
    }
    if (jpeg) {
        // Load returns a request number; the origin waits under it until ShowDecoded learns which
        // request was handed over.
        requested_[loader_.Load(jpeg, length)] = origin;
    } else {
        // Nothing is on its way now, so a waiting WhenShown callback is released.
        loader_.Cancel();
        requested_.clear();
        RunWhenShown();
    }
}

void CImageView::ShowDecoded(vg::ViewFrame& frame, bool decoded) {
    // The picture's own time and camera go with it; those asked for before it never arrive.
    vg::browser::PictureOrigin origin;
    // Example: requests {3,4,5} with 4 handed over: upper_bound gives 5, its predecessor 4 matches
    // and gives the origin, then 3 and 4 are erased and 5 stays. A handed request no longer in the
    // map leaves the origin empty.
    const auto handed = requested_.upper_bound(loader_.HandedOver());
    if (handed != requested_.begin() && std::prev(handed)->first == loader_.HandedOver())
        origin = std::move(std::prev(handed)->second);
    requested_.erase(requested_.begin(), handed);
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The live box went on while the picture decoded: the live picture stays.
        if (livePresent_) return RunWhenShown();
        hasImage_ = decoded;
        // Swapping passes the old frame back through the reference instead of copying pixels.
        if (decoded) std::swap(frame_, frame);
        else frame_.Clear();
        origin_ = decoded ? std::move(origin) : vg::browser::PictureOrigin{};
        if (decoded) ApplyWidthRule(frame_.Width());
    }
    update();
    RunWhenShown();
}

void CImageView::WhenShown(std::function<void()> then) {
    // A callback still waiting is dropped, so only the latest one can run.
    whenShown_ = nullptr;
    if (!loader_.Loading() || (playing_ && hasImage_)) return then();
    whenShown_ = std::move(then);
}

void CImageView::RunWhenShown() {
    if (!whenShown_ || loader_.Loading()) return;
    // From the event loop, not inside the picture's hand-over (then may open a dialog).
    QTimer::singleShot(0, this, [then = std::move(whenShown_)] { then(); });
    // A moved-from std::function is in an unspecified state, so it is emptied explicitly.
    whenShown_ = nullptr;
}

void CImageView::SetLiveImage(const uint8_t* bgr, int width, int height, int extra,
                              const vg::browser::PictureOrigin& origin) {
    std::lock_guard<std::mutex> lock(lock_);
    extra_ = extra;
    // A null picture only marks the view empty; frame_, livePresent_ and origin_ keep their
    // values.
    hasImage_ = bgr != nullptr;
    if (!bgr) return;
    // The recorder's pictures are bottom-up 24-bit rows; the frame keeps its buffer while the
    // pixel count stays.
    hasImage_ = frame_.AssignBgr24(bgr, width, height, true);
    // If AssignBgr24 fails the live flag goes off too, so later decodes are shown again.
    livePresent_ = hasImage_;
    origin_ = origin;
}

ShownPicture CImageView::Shown() const {
    std::lock_guard<std::mutex> lock(lock_);
    ShownPicture out;
    if (!hasImage_ || frame_.IsEmpty()) return out;
    out.width = frame_.Width(), out.height = frame_.Height();
    // size_t keeps width*height*3 from overflowing int; 640x480 gives 921600 bytes.
    out.bgr.resize(static_cast<size_t>(out.width) * out.height * 3);
    vg::ConvertViewToBgr24(frame_.Image(), true, out.bgr.data());
    out.origin = origin_;
    return out;
}

void CImageView::SetSmoothZoom(bool on) {
    smoothZoom_ = on;
    update();
}

void CImageView::SetActualSize(bool on) {
    actualSize_ = on;
    update();
}

void CImageView::ZoomIn() {
    // A smaller zoom_ shows a smaller part of the picture; steps of 0.05 stop once zoom_ is no
    // longer above 0.3. No clamp is needed, as the shrinking part stays centred on the same point.
    if (zoom_ > 0.3f) zoom_ -= 0.05f;
    update();
}

void CImageView::ZoomOut() {
    if (zoom_ < 1.0f) zoom_ += 0.05f;
    ClampPan();
    update();
}

void CImageView::ResetZoom() {
    zoom_ = 1.0f;
    panX_ = panY_ = 0.0f;
    update();
}

int CImageView::ForgetRenderer() {
    renderer_.reset();
    return 1;
}

void CImageView::ClampPan() {
    const float w = static_cast<float>(frame_.Width());
    const float h = static_cast<float>(frame_.Height());
    // The visible part is zoom_ of the frame centred at (w/2 - panX_, h/2 - panY_); an edge past
    // the frame moves the pan back by the overshoot. Example: h 480, zoom_ 0.5, panY_ 200 gives
    // top -80, so panY_ becomes 120 and the top sits at 0.
    const float top = h / 2 - panY_ - h * zoom_ / 2;
    if (top < 0) panY_ += top;
    const float bottom = h / 2 - panY_ - h * zoom_ / 2 + h * zoom_;
    if (bottom > h) panY_ += bottom - h;
    const float left = w / 2 - panX_ - w * zoom_ / 2;
    if (left < 0) panX_ += left;
    const float right = w / 2 - panX_ - w * zoom_ / 2 + w * zoom_;
    if (right > w) panX_ += right - w;
}

void CImageView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        ResetZoom();
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    dragX_ = e->position().toPoint().x();
    dragY_ = e->position().toPoint().y();
    dragging_ = true;
    // Dragging draws with the renderer's own zoom, without the smoother rescale.
    savedSmoothZoom_ = smoothZoom_;
    smoothZoom_ = false;
}

void CImageView::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    const QPoint p = e->position().toPoint();
    const int dx = p.x() - dragX_, dy = p.y() - dragY_;
    dragX_ = p.x(), dragY_ = p.y();
    // Each screen pixel of drag moves the pan by zoom_ image pixels: 10 pixels at zoom_ 0.5 move
    // it by 5.
    panX_ += static_cast<float>(dx) * zoom_;
    panY_ -= static_cast<float>(dy) * zoom_;
    ClampPan();
    update();
}

void CImageView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    smoothZoom_ = savedSmoothZoom_;
    update();
    // Guards the divisions below against a zero-sized view.
    if (width() <= 0 || height() <= 0) return;
    const QPoint p = e->position().toPoint();
    // Example: x 320 in a 640-wide view sends 90. Every left drag ends in a request, even one that
    // only panned.
    if (ptzRequest_) ptzRequest_(p.x() * 180 / width(), p.y() * 180 / height());
}

void CImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Made at the first paint or after ForgetRenderer, then resized when the widget's size
    // changes.
    if (!renderer_) {
        renderer_ = std::make_unique<vg::CViewRenderer>(width(), height());
        renderer_->SetBackgroundBrush(NoDataPatternBrush());
    } else if (renderer_->Layout().Width() != width() || renderer_->Layout().Height() != height()) {
        renderer_->SetClientSize(width(), height());
    }
    vg::CViewRenderer& r = *renderer_;
    // Held through painting so a live push cannot replace pixels mid-draw.
    std::lock_guard<std::mutex> lock(lock_);
    if (!hasImage_ || frame_.IsEmpty()) {
        r.ShowCaption(false);
        r.SetActivityLamp(false);
        r.SetAlarmLamp(false);
        r.ShowImage(false);
        r.ShowMessage(true);
        r.SetMessageText(vg::LoadResString(vg::browser::kStrNoImage));
        r.PaintBuffered(painter);
        return;
    }
    r.ShowMessage(false);
    r.ShowImage(true);
    r.SetFitMode(true);
    r.EnableZoom(true);
    r.SetImage(frame_.Image());
    // Actual size passes 0 to the renderer in place of zoom_.
    r.SetZoom(actualSize_ ? 0.0f : zoom_);
    r.SetPan(panX_, panY_);
    if (!smoothZoom_) {
        r.PaintBuffered(painter);
        return;
    }
    // The visible part rescaled to the destination size (a multiple of 4 each way) with
    // Qt's smooth transformation, then drawn without further zoom.
    const vg::ViewPlacement p = r.GetLayout();
    // Example: a 639x479 destination becomes 636x476.
    const int dw = p.dw / 4 * 4, dh = p.dh / 4 * 4;
    QImage scaled;
    if (dw > 0 && dh > 0 && p.sw > 0 && p.sh > 0) {
        const vg::ViewImage img = frame_.Image();
        // The frame's pixels are wrapped without copying (stride is in 32-bit words, hence *4);
        // copy() takes the visible rectangle as an image of its own before scaling.
        const QImage source(reinterpret_cast<const uchar*>(img.bits), img.width, img.height, img.stride * 4,
                            QImage::Format_RGB32);
        scaled = source.copy(p.sx, p.syTop, p.sw, p.sh)
                     .scaled(dw, dh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_RGB32);
    }
    if (scaled.isNull()) {
        r.PaintBuffered(painter);
        return;
    }
    vg::ViewImage smooth;
    smooth.bits = reinterpret_cast<const uint32_t*>(scaled.constBits());
    smooth.width = scaled.width();
    smooth.height = scaled.height();
    smooth.stride = static_cast<int>(scaled.bytesPerLine() / 4);
    r.SetImage(smooth);
    r.EnableZoom(false);
    r.PaintBuffered(painter);
    // The renderer is pointed back at frame_ because scaled, whose pixels smooth borrows, is
    // destroyed when paintEvent returns.
    r.EnableZoom(true);
    r.SetImage(frame_.Image());
}
